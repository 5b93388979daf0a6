/*
 * Lets scripts search text with a component that keeps its state between calls: a script sets
 * RegEx, Options and Subject, calls Match for the first hit and MatchAgain for further ones, and
 * reads MatchedExpression after each success. Publish registers the class by name, and Register
 * adds its option set, methods and remaining properties.
 */
#include "script_library/tj3_regex_rtti.h"

#include "documents/script_binding.h"
#include "foundation/core_classes.h"
#include "platform/class_registry.h"

void TJ3RegExRTTI::Publish() {
  TJ3SessionRTTIRegistrator::Publish();
  RegisterClass<TRegExParser>();
}

void TJ3RegExRTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  TJ3Binding b(*ScriptOf(Session()));
  // Declared ahead of the class, whose published Options property takes these names.
  b.EnumSet("TPerlRegExOptions",
            "preCaseLess,preMultiLine,preSingleLine,preExtended,preAnchored,preDollarEndOnly,preExtra,preUnGreedy");
  // RegEx, Options, Replacement and OnMatch are the component's published
  // members.
  b.Class(TRegExParser::StaticClass(), "TComponent")
      .Method("function Match: Boolean", [](const TJ3Call& c) { return BoolResult(c.Self<TRegExParser>().Match()); })
      .Method("function MatchAgain: Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<TRegExParser>().MatchAgain()); })
      .Method("procedure Study",
              [](const TJ3Call& c) {
                c.Self<TRegExParser>().Study();
                return Variant();
              })
      .Property(
          "Subject", "string", [](const TJ3Call& c) { return StrResult(c.Self<TRegExParser>().Subject()); },
          [](const TJ3Call& c) { c.Self<TRegExParser>().SetSubject(VarToStr(c.Value())); })
      .Property("MatchedExpression", "string",
                [](const TJ3Call& c) { return StrResult(c.Self<TRegExParser>().MatchedExpression()); });
}
