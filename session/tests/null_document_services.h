/*
 * Answers each call of the document-services interface with an empty result and holds no state, so
 * a fake can derive from it and override just the calls its test looks at.
 */
#pragma once
// Document-layer services that offer nothing: no script, no documents, no
// stages. Tests override what they look at.
#include <memory>
#include <string>

#include "session/document_services.h"

struct NullDocumentServices : IJ3DocumentServices {
  TComponent* CreateGlobalScript(TComponent*, TJ3Session*) override { return nullptr; }
  void AddScriptObject(TComponent*, const std::string&, TObject*) override {}
  void AddScriptFunction(TComponent*, const std::string&, TJ3ScriptFunction) override {}
  Variant RunUnitFunctionParams(TJ3Session*, const std::string&, const std::string&,
                                const Variant&) override {
    return Variant();
  }
  TJ3StagesDefBase* CreateStagesDef(TComponent*, TJ3Session*) override { return nullptr; }
  std::unique_ptr<IJ3Document> CreateDocument(const std::string&, TDateTime, TJ3Session*) override {
    return nullptr;
  }
  std::string GetExceptionStackText(const std::exception&) override { return ""; }
  // False means the error is not a document error; Info is left as the caller passed it.
  bool GetDocErrorInfo(const std::exception&, TJ3DocErrorInfo&) override { return false; }
};
