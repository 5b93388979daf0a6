<?xml version="1.0"?>
<program>
  <function pos="1:0">
    <name text="Fact" pos="1:13"/>
    <parameters pos="1:13">
      <var pos="1:14">
        <ident text="n" pos="1:15"/>
        <type text="Integer" pos="1:24"/>
      </var>
    </parameters>
    <type text="Integer" pos="1:34"/>
    <compoundstmt pos="2:1">
      <ifstmt pos="3:3">
        <expr pos="3:6">
          <dsgn pos="3:6">
            <node text="n" pos="3:7"/>
          </dsgn>
          <op text="&#60;=" pos="3:10"/>
          <number text="1" pos="3:12"/>
        </expr>
        <thenstmt pos="4:5">
          <assignstmt pos="4:5">
            <dsgn pos="4:5">
              <node text="Result" pos="4:11"/>
            </dsgn>
            <expr pos="4:15">
              <number text="1" pos="5:0"/>
            </expr>
          </assignstmt>
        </thenstmt>
        <elsestmt pos="6:5">
          <assignstmt pos="6:5">
            <dsgn pos="6:5">
              <node text="Result" pos="6:11"/>
            </dsgn>
            <expr pos="6:15">
              <dsgn pos="6:15">
                <node text="n" pos="6:16"/>
              </dsgn>
              <op text="*" pos="6:18"/>
              <dsgn pos="6:19">
                <node text="Fact" pos="6:23"/>
                <expr pos="6:24">
                  <dsgn pos="6:24">
                    <node text="n" pos="6:25"/>
                  </dsgn>
                  <op text="-" pos="6:27"/>
                  <number text="1" pos="6:29"/>
                </expr>
              </dsgn>
            </expr>
          </assignstmt>
        </elsestmt>
      </ifstmt>
    </compoundstmt>
  </function>
  <compoundstmt pos="9:1"/>
  <types/>
</program>
