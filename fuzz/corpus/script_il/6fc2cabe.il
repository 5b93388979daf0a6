<?xml version="1.0"?>
<program>
  <compoundstmt pos="1:0">
    <function pos="1:0">
      <name text="Fact" pos="1:13"/>
      <parameters pos="1:13">
        <var pos="1:14">
          <ident text="n" pos="1:15"/>
        </var>
      </parameters>
      <compoundstmt pos="1:19">
        <ifstmt pos="1:19">
          <expr pos="1:23">
            <dsgn pos="1:23">
              <node text="n" pos="1:24"/>
            </dsgn>
            <op text="&#60;=" pos="1:27"/>
            <number text="1" pos="1:29"/>
          </expr>
          <thenstmt pos="1:31">
            <return pos="1:31">
              <expr pos="1:38">
                <number text="1" pos="1:39"/>
              </expr>
            </return>
          </thenstmt>
        </ifstmt>
        <return pos="1:41">
          <expr pos="1:48">
            <dsgn pos="1:48">
              <node text="n" pos="1:49"/>
            </dsgn>
            <op text="*" pos="1:51"/>
            <dsgn pos="1:52">
              <node text="Fact" pos="1:56"/>
              <expr pos="1:57">
                <dsgn pos="1:57">
                  <node text="n" pos="1:58"/>
                </dsgn>
                <op text="-" pos="1:60"/>
                <number text="1" pos="1:62"/>
              </expr>
            </dsgn>
          </expr>
        </return>
      </compoundstmt>
    </function>
  </compoundstmt>
  <types/>
</program>
