#pragma once
// Documents made from a template: the configuration document of class
// "#1003233" found by its "A.OID" lists, in its part "s_doc_schema2", the
// documents to create (class, condition, flow method after filling) and,
// in "s_doc_schema2_t", the attribute values of each (a constant, an
// attribute of the context document or a script expression). Both calls
// work by side effect and raise on the first failure; documents saved for
// earlier rows stay saved.
//
// An attribute row that gives an empty value (a context attribute where
// there is no context document, a value type without a meaning, an
// expression that gives nothing) clears the attribute: it is Null, for
// every kind of attribute, never 0, an empty text, a zero date or False.
#include <string>

#include "platform/types.h"

class TComponent;
class TDocument;
class TJ3Session;

// New documents are children of ContextDoc on its date; expressions see its
// script chain. Inside a flow method of ContextDoc they stay unsaved
// children, else each is saved and freed at once.
void CreateDocByTemplate(TJ3Session& Session, const std::string& TemplateOIDLabel, TDocument* ContextDoc);
// New documents on Date without parent, saved and freed at once;
// expressions see Application when it is a script, else the session's
// global script.
void CreateDocByTemplate2(TJ3Session& Session, const std::string& TemplateOIDLabel, TComponent* Application,
                          TDateTime Date);
