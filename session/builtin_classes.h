#pragma once
// The class definitions of the built-in configuration classes ("ss_"
// labels): the server has no definition packets for them, so they are
// built here and offered to the session's definition cache through a
// definition finder.
#include <string>

class TDocDef;
class TJ3Session;
class TViewDef;

// Fills Definition for a label of the built-in classes (exact case) and
// answers true; any other label answers false and leaves it untouched.
bool FindBuiltinDocDef(TJ3Session* Session, const std::string& Label, TDocDef* Definition);
// No view definitions are asked for in this system: answers false.
bool FindBuiltinViewDef(TJ3Session* Session, const std::string& Name, TViewDef* View);
// Adds the two finders once, however often it is called.
void RegisterBuiltinClassFinders();
