<?xml version="1.0"?>
<program>
  <var pos="1:4">
    <ident text="s" pos="1:5"/>
    <type text="String" pos="1:13"/>
  </var>
  <compoundstmt pos="2:1">
    <assignstmt pos="3:3">
      <dsgn pos="3:3">
        <node text="s" pos="3:4"/>
      </dsgn>
      <expr pos="3:8">
        <string text="'a&#34;&#60;'" pos="3:13"/>
        <op text="+" pos="3:15"/>
        <string text="'&#13;'" pos="3:19"/>
      </expr>
    </assignstmt>
  </compoundstmt>
  <types/>
</program>
