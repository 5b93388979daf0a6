<?xml version="1.0"?>
<program>
  <var pos="1:0">
    <type text="int" pos="1:3"/>
    <ident text="n" pos="1:5"/>
    <init pos="1:6">
      <expr pos="1:8">
        <number text="2" pos="1:9"/>
      </expr>
    </init>
  </var>
  <compoundstmt pos="2:1">
    <assignstmt pos="3:3">
      <dsgn pos="3:3">
        <node text="n" pos="3:4"/>
      </dsgn>
      <modificator text="+" pos="3:6"/>
      <expr pos="3:8">
        <number text="1" pos="3:9"/>
      </expr>
    </assignstmt>
  </compoundstmt>
  <types>
    <int type="integer"/>
    <long type="integer"/>
    <void type="integer"/>
    <bool type="boolean"/>
    <float type="extended"/>
  </types>
</program>
