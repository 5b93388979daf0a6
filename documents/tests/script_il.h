#pragma once
// The intermediate form of a PascalScript program, built in a script that
// sees the host's own items, the context and, on request, "inherited".
#include <gtest/gtest.h>

#include <string>

#include "documents/script_host.h"
#include "script_engine/script_xml.h"

inline std::string IL(const std::string& Source, bool WithInherited = false) {
  TJ3Script s(nullptr);
  s.SetContext(nullptr, nullptr, nullptr);
  if (WithInherited) s.AddMethod("procedure inherited", nullptr);
  s.AddMethod("procedure Mark(const S: string)", nullptr);
  s.AddMethod("procedure Fire(const S: string)", nullptr);
  s.AddMethod("procedure Poke", nullptr);
  s.AddMethod("procedure MarkDoc(D: Variant)", nullptr);
  s.AddMethod("procedure Fail(const S: string)", nullptr);
  s.AddMethod("procedure MakeChild", nullptr);
  s.AddMethod("procedure WriteRow(const S: string)", nullptr);
  s.Lines()->SetText(Source);
  TfsXMLDocument il;
  EXPECT_TRUE(s.Compile(false, &il)) << s.ErrorMsg;
  return il.SaveToString();
}
