#pragma once
// A global script with the whole library (adapters, system functions,
// standard and database classes), a child script for the test's programs,
// and short ways to call registered routines and members through the
// engine's designators.
#include <gtest/gtest.h>

#include <memory>

#include "packet_engine/engine_registration.h"
#include "platform/db/dataset_registry.h"
#include "platform/tests/error_of.h"
#include "script_engine/script_lib_support.h"
#include "script_engine/tests/program_builder.h"

namespace testprog {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDataSetClasses();
    InitPacketEngine();
    EndScriptLibrary();
    StartScriptLibrary();
    g = GetGlobalScript();
    s = std::make_unique<TfsScript>(nullptr);
    s->Parent = g;
  }
  void TearDown() override {
    s.reset();
    EndScriptLibrary();
    StartScriptEngine();  // the plain engine the other suites expect
  }

  TfsCustomVariable* Global(const std::string& Name) { return g->Find(Name); }
  TfsCustomHelper* Member(const std::string& Class, const std::string& Name) {
    TfsClassVariable* c = g->FindClass(Class);
    return c ? c->FindMember(Name) : nullptr;
  }
  // The value of Items with the arguments of each link, as an expression would give it.
  Variant Eval(std::initializer_list<TfsCustomVariable*> Items, std::vector<std::vector<TfsExpression*>> Args = {}) {
    std::unique_ptr<TfsExpression> e(Ref(*s, Des(*s, Items, std::move(Args))));
    return e->GetValue();
  }
  // A global routine called with constant arguments.
  Variant CallGlobal(const std::string& Name, std::initializer_list<Variant> Values) {
    std::vector<TfsExpression*> args;
    for (const Variant& v : Values) args.push_back(Const(*s, v));
    return Eval({Global(Name)}, {args});
  }
  // Target := Value through an assignment statement.
  void Store(std::initializer_list<TfsCustomVariable*> Target, const Variant& Value,
             std::vector<std::vector<TfsExpression*>> Args = {}) {
    std::unique_ptr<TfsAssignmentStmt> st(Assign(*s, Des(*s, Target, std::move(Args)), Const(*s, Value)));
    st->Execute();
  }
  TfsVariable* ObjVar(const std::string& Name, TObject* Object, const std::string& Class) {
    TfsVariable* v = Var(*s, Name, fvtClass, Class, ObjectToVariant(Object));
    return v;
  }

  TfsScript* g = nullptr;
  std::unique_ptr<TfsScript> s;
};

}  // namespace testprog
