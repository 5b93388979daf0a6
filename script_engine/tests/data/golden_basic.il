<?xml version="1.0"?>
<program>
  <compoundstmt pos="1:0">
    <var pos="1:4">
      <ident text="s" pos="2:0"/>
    </var>
    <assignstmt pos="2:1">
      <dsgn pos="2:1">
        <node text="s" pos="2:2"/>
      </dsgn>
      <expr pos="2:5">
        <string text="'x'" pos="2:8"/>
        <op text="strcat" pos="2:10"/>
        <string text="'y'" pos="3:0"/>
      </expr>
    </assignstmt>
  </compoundstmt>
  <types>
    <decimal type="extended"/>
  </types>
</program>
