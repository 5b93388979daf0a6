<?xml version="1.0"?>
<program>
  <function pos="1:0">
    <type text="int" pos="1:3"/>
    <name text="Fact" pos="1:8"/>
    <parameters pos="1:8">
      <var pos="1:9">
        <type text="int" pos="1:12"/>
        <ident text="n" pos="1:14"/>
      </var>
    </parameters>
    <compoundstmt pos="1:16">
      <ifstmt pos="1:18">
        <expr pos="1:22">
          <dsgn pos="1:22">
            <node text="n" pos="1:23"/>
          </dsgn>
          <op text="&#60;=" pos="1:26"/>
          <number text="1" pos="1:28"/>
        </expr>
        <thenstmt pos="1:30">
          <return pos="1:30">
            <expr pos="1:37">
              <number text="1" pos="1:38"/>
            </expr>
          </return>
        </thenstmt>
      </ifstmt>
      <return pos="1:40">
        <expr pos="1:47">
          <dsgn pos="1:47">
            <node text="n" pos="1:48"/>
          </dsgn>
          <op text="*" pos="1:50"/>
          <dsgn pos="1:51">
            <node text="Fact" pos="1:55"/>
            <expr pos="1:56">
              <dsgn pos="1:56">
                <node text="n" pos="1:57"/>
              </dsgn>
              <op text="-" pos="1:59"/>
              <number text="1" pos="1:61"/>
            </expr>
          </dsgn>
        </expr>
      </return>
    </compoundstmt>
  </function>
  <compoundstmt pos="2:1"/>
  <types>
    <int type="integer"/>
    <long type="integer"/>
    <void type="integer"/>
    <bool type="boolean"/>
    <float type="extended"/>
  </types>
</program>
