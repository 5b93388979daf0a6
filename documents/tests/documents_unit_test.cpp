// The published properties and events of the XML classes, as the script
// bindings reach them by name.
#include "documents/documents_unit.h"

#include <gtest/gtest.h>

#include <any>

#include "documents/mapped_xml_importer.h"
#include "documents/xml_dataset_importer.h"
#include "platform/rtti.h"

TEST(DocumentsUnit, ImportersPublishTheirPropertiesAndEvents) {
  // Started twice on purpose: a repeated start must not break the registration.
  StartDocumentsUnit();
  StartDocumentsUnit();
  TSAXParserEh eh(nullptr, nullptr);
  SetPropValue(&eh, "RootNames", Variant("Row"));
  // Property names are found in any letter case, and this one leads to a member of the nested
  // Formats object.
  SetPropValue(&eh, "dateformat", Variant("yyyymmdd"));
  SetPropValue(&eh, "UpdateLocation", Variant(true));
  EXPECT_EQ(eh.RootNames, "Row");
  EXPECT_EQ(eh.Formats.DateFormat, "yyyymmdd");
  EXPECT_TRUE(eh.UpdateLocation);
  EXPECT_EQ(VarToStr(GetPropValue(&eh, "XMLSource")), "");
  bool called = false;
  // std::any gives its value back only under the exact stored type, so the lambda is wrapped in
  // TOnEndDTD first; a bare lambda would have its own closure type.
  SetMethodProp(&eh, FindPropInfo(&eh, "OnEndTDT"), std::any(TOnEndDTD([&] { called = true; })));
  ASSERT_TRUE(eh.OnEndTDT);
  eh.OnEndTDT();
  EXPECT_TRUE(called);
  EXPECT_TRUE(FindPropInfo(&eh, "NodeChain")->ReadOnly);
  EXPECT_EQ(FindPropInfo(&eh, "OnEvent")->TypeName, "TSaxParserEhEvent");

  TJ3SAXParser mapped(nullptr, nullptr);
  SetPropValue(&mapped, "TransSize", Variant(int32_t(50)));
  EXPECT_EQ(mapped.TransSize, 50);
  // Map hands back the new field, whose Root leads to the node that AddRoot made.
  TJ3SAXParserField* f = mapped.AddRoot("A\\B")->Map("F", "C", "x");
  SetPropValue(f, "IsAbsolutePath", Variant(true));
  EXPECT_TRUE(f->IsAbsolutePath());
  EXPECT_EQ(VarToStr(GetPropValue(f, "FieldPath")), "F");
  EXPECT_EQ(VarToStr(GetPropValue(f->Root(), "Path")), "A\\B");
}
