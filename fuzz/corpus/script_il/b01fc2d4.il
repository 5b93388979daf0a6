<?xml version="1.0"?>
<program>
  <compoundstmt pos="2:1">
    <function pos="2:1">
      <name text="Fact" pos="2:14"/>
      <parameters pos="2:14">
        <var pos="2:15">
          <ident text="n" pos="2:16"/>
        </var>
      </parameters>
      <compoundstmt pos="3:3">
        <ifstmt pos="3:3">
          <expr pos="3:6">
            <dsgn pos="3:6">
              <node text="n" pos="3:7"/>
            </dsgn>
            <op text="&#60;=" pos="3:10"/>
            <number text="1" pos="3:12"/>
          </expr>
          <thenstmt pos="4:5">
            <compoundstmt pos="4:5">
              <return pos="4:5">
                <expr pos="4:12">
                  <number text="1" pos="5:0"/>
                </expr>
              </return>
            </compoundstmt>
          </thenstmt>
        </ifstmt>
        <return pos="6:3">
          <expr pos="6:10">
            <dsgn pos="6:10">
              <node text="n" pos="6:11"/>
            </dsgn>
            <op text="*" pos="6:13"/>
            <dsgn pos="6:14">
              <node text="Fact" pos="6:18"/>
              <expr pos="6:19">
                <dsgn pos="6:19">
                  <node text="n" pos="6:20"/>
                </dsgn>
                <op text="-" pos="6:22"/>
                <number text="1" pos="6:24"/>
              </expr>
            </dsgn>
          </expr>
        </return>
      </compoundstmt>
    </function>
  </compoundstmt>
  <types>
    <decimal type="extended"/>
  </types>
</program>
