<?xml version="1.0"?>
<program>
  <compoundstmt pos="1:0">
    <var pos="1:4">
      <ident text="a" pos="1:5"/>
      <init pos="1:6">
        <expr pos="1:8">
          <number text="1" pos="1:9"/>
        </expr>
      </init>
    </var>
    <var pos="1:11">
      <ident text="b" pos="1:12"/>
    </var>
    <assignstmt pos="2:1">
      <dsgn pos="2:1">
        <node text="b" pos="2:2"/>
      </dsgn>
      <expr pos="2:5">
        <dsgn pos="2:5">
          <node text="a" pos="2:6"/>
        </dsgn>
      </expr>
    </assignstmt>
  </compoundstmt>
  <types/>
</program>
