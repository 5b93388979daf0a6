/*
 * Creates documents from a template in one pass over the template's rows. Each public call builds
 * a TTemplateRun on the stack, gives its evaluator the session and calls Run, which opens the
 * template, tests a row's condition, creates the document, fills it, runs the flow method and then
 * saves it or leaves it to the context document. Conditions and computed values share one
 * evaluator, so no result may be expected to stay in it between calls. An exception at any step
 * ends the whole run.
 */
#include "documents/document_templates.h"

#include <memory>

#include "documents/document.h"
#include "documents/script_chain.h"
#include "documents/script_host.h"
#include "foundation/field_helpers.h"
#include "foundation/text_helpers.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/exceptions.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/session.h"

namespace {

constexpr char kTemplateClass[] = "#1003233";

// State of one run. Session and Template are references, so both must outlive the run.
struct TTemplateRun {
  TJ3Session& Session;
  const std::string& Template;
  TDocument* Context;     // null for the second form
  TfsScript* Scope;       // the expressions' parent script
  TDateTime Date;
  TJ3Script Eval{nullptr};

  // The parent script is looked up again for each expression, because the last script of the
  // context's chain can change while documents are filled. Callers take a non-empty Pos as the
  // sign that the expression failed.
  Variant Evaluate(const std::string& Expr, std::string& Unit, std::string& Pos, std::string& Msg) {
    Eval.Clear();
    Eval.Parent = Context && Context->ScriptChain() ? static_cast<TfsScript*>(Context->ScriptChain()->LastScript())
                                                    : Scope;
    return Eval.Evaluate(Expr, Unit, Pos, Msg);
  }

  bool Applies(const std::string& RowOID, const std::string& Cond) {
    // A blank condition means the row applies.
    if (IsEmptyOrSpaces(Cond)) return true;
    std::string unit, pos, msg;
    const Variant v = Evaluate(Cond, unit, pos, msg);
    if (!pos.empty())
      throw Exception(Format(RU("Ошибка при обработке выражения условия в схеме %s, строка %s.\r\nСообщение: %s "
                                "\r\nСтрока %s \r\nUnit %s \r\nВыражение: %s "),
                             {Template, RowOID, msg, pos, unit, Cond}));
    try {
      // Null and empty results are thrown into the catch below, so they end in the same message as
      // a value that cannot be converted to Boolean.
      if (VarIsNull(v) || VarIsEmpty(v)) throw Exception("not a Boolean");
      return VarAsType(v, varBoolean).AsBoolean();
    } catch (const std::exception&) {
      throw Exception(Format(RU("Выражение условия вернуло значение не логического типа в схеме %s, строка "
                                "%s.\r\nВыражение: %s "),
                             {Template, RowOID, Cond}));
    }
  }

  Variant AttrValue(TDocument& N, TDataSet& Values, const std::string& RowOID, const std::string& Attr) {
    // Text that is not a number becomes 0 and falls to the default branch, while " 3 " is trimmed
    // and read as 3.
    const Integer type = StrToIntDef(Trim(Values.FieldByName("VALUETYPE")->AsString()), 0);
    const std::string text = Values.FieldByName("VALUESTR")->AsString();
    switch (type) {
      case 1: {
        // The kind of the field being filled, not of the template's column, decides whether the
        // constant comes from VALUEID or VALUESTR.
        const std::string kind = GetFieldKindLetter(N.F(Attr));
        return kind == "O" || kind == "E" ? Values.FieldByName("VALUEID")->AsVariant()
                                          : Values.FieldByName("VALUESTR")->AsVariant();
      }
      case 2:
        // Here the text is the name of an attribute of the context document.
        return Context ? Context->A(text) : Variant();
      case 3: {
        std::string unit, pos, msg;
        const Variant v = Evaluate(text, unit, pos, msg);
        if (!pos.empty())
          throw Exception(Format(RU("Ошибка при обработке атрибута в схеме %s, строка %s, атрибут %s.\r\nСообщение: "
                                    "%s \r\nСтрока %s \r\nUnit %s \r\nВыражение: %s "),
                                 {Template, RowOID, Attr, msg, pos, unit, text}));
        return v;
      }
      default:
        return Variant();
    }
  }

  // A refused save would lose the new document without a word.
  void SaveOrRaise(TDocument& N, const std::string& RowOID, const std::string& ClassOID) {
    if (!N.Save(false))
      throw Exception(Format(RU("Документ по макету %s (строка %s, класс %s) не сохранён."),
                             {Template, RowOID, ClassOID}));
  }

  // The flow method runs after the last attribute is set, so it sees the filled document.
  void Fill(TDocument& N, TDataSet& Values, const std::string& RowOID, const std::string& Flow) {
    for (Values.First(); !Values.Eof(); Values.Next()) {
      const std::string attr = Values.FieldByName("ATTOID_PRESENTATIVE")->AsString();
      Variant value = AttrValue(N, Values, RowOID, attr);
      // Written as it is, an empty value would store 0, '', 30.12.1899 or
      // False, which no reader could tell from a real one.
      if (VarIsEmpty(value)) value = Variant::Null();
      N.SetA(attr, value);
    }
    if (!IsEmptyOrSpaces(Flow)) N.RunMethod("#" + Flow, Variant(), true, false);
  }

  void Run() {
    auto T = std::make_unique<TDocument>(nullptr, kTemplateClass, Date, nullptr, &Session);
    T->OpenBy("A.OID", Template);
    // An unknown template label creates nothing and raises nothing.
    if (T->IsEmpty()) return;
    TDataSet* schema = T->Table("s_doc_schema2");
    TDataSet* values = T->Table("s_doc_schema2_t");
    for (schema->First(); !schema->Eof(); schema->Next()) {
      const std::string rowOID = schema->FieldByName("OID")->AsString();
      if (!Applies(rowOID, schema->FieldByName("EXECCONDITION")->AsString())) continue;
      const std::string classOID = schema->FieldByName("CLASSOID")->AsString();
      const std::string flow = schema->FieldByName("FLOWAFTER")->AsString();
      if (Context) {
        // A raw pointer is used because inside a flow the document must outlive this loop as a
        // child of Context.
        auto* N = new TDocument(Context, "#" + classOID, Date, Context, &Session);
        try {
          N->AddNew(Context);
          Fill(*N, *values, rowOID, flow);
          if (!Context->InFlow()) {
            SaveOrRaise(*N, rowOID, classOID);
            delete N;
          }
        } catch (...) {
          // The document may already have been freed when the exception arrives, so the pointer is
          // checked before it is deleted.
          if (TDocument::IsLiveDocument(N)) delete N;
          throw;
        }
      } else {
        // With no parent to keep it, the document is freed at the end of the row, also when
        // filling or saving raises.
        auto N = std::make_unique<TDocument>(nullptr, "#" + classOID, Date, nullptr, &Session);
        N->AddNew(nullptr);
        Fill(*N, *values, rowOID, flow);
        SaveOrRaise(*N, rowOID, classOID);
      }
    }
  }
};

}  // namespace

void CreateDocByTemplate(TJ3Session& Session, const std::string& TemplateOIDLabel, TDocument* ContextDoc) {
  // Must come before the run is built, since ContextDoc->Date() is read there.
  if (!ContextDoc) throw Exception(RU("Не указан документ контекста макета ") + TemplateOIDLabel);
  TTemplateRun run{Session, TemplateOIDLabel, ContextDoc, nullptr, ContextDoc->Date()};
  run.Eval.SetSession(&Session);
  run.Run();
}

void CreateDocByTemplate2(TJ3Session& Session, const std::string& TemplateOIDLabel, TComponent* Application,
                          TDateTime Date) {
  // The cast gives null for a null Application as well as for one that is not a script, and both
  // cases fall back to the global script.
  auto* scope = dynamic_cast<TfsScript*>(Application);
  if (!scope) scope = dynamic_cast<TfsScript*>(Session.GlobalScript());
  TTemplateRun run{Session, TemplateOIDLabel, nullptr, scope, Date};
  run.Eval.SetSession(&Session);
  run.Run();
}
