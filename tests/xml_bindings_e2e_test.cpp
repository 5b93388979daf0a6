// The scripts' XML importers against the real server: a script's
// TSAXParserEh and TJ3SAXParser send their rows to temporary tables of the
// session ("SAVETOTEMPWITHTAG", seen in the server's journal), and the rows
// are read back from SQLite in the same session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "logged_in_session.h"
#include "script_library/tests/script_library_fixture.h"
#include "session/session_datasets.h"

namespace {

using ::testing::ElementsAre;

class XmlBindingsE2E : public LoggedInSession {
 protected:
  void SetUp() override {
    scriptlib::StartLibrary();
    LoggedInSession::SetUp();
  }
  std::string Query(const std::string& sql, const std::string& field) {
    TJ3ClientDataset ds(nullptr, Session.get());
    ds.RunQuery(sql);
    return ds.FieldByName(field)->AsString();
  }
  std::vector<std::string> Packets(const std::string& table) {
    std::vector<std::string> out;
    for (const JournalRow& row : Server.Journal("temp", table)) out.push_back(row.Detail);
    return out;
  }
};

const char kImport[] =
    "var Kinds: string;\r\n"
    "procedure Count(EventType: TSaxParserEhEventType; const Namespace, LocalName, Text: string; const Attributes: "
    "TSXPAttributeList);\r\n"
    "begin\r\n"
    "  Kinds := Kinds + IntToStr(EventType);\r\n"
    "  if (EventType = speStartElement) and (Attributes.GetItem('id') <> nil) then\r\n"
    "    Kinds := Kinds + Attributes.GetItem('id').Value;\r\n"
    "end;\r\n"
    "function Plain(Xml: string): string;\r\n"
    "var p: TSAXParserEh;\r\n"
    "begin\r\n"
    "  p := TSAXParserEh.Create(nil);\r\n"
    "  try\r\n"
    "    p.ShowProgress := False;\r\n"
    "    p.RootNames := 'Row';\r\n"
    "    p.FieldDefs.Add('N', ftInteger, 0, False);\r\n"
    "    p.FieldDefs.Add('NAME', ftString, 20, False);\r\n"
    "    p.AddAlias('Name', 'NAME');\r\n"
    "    p.XMLString := Xml;\r\n"
    "    p.OnEvent := 'Count';\r\n"
    "    p.Parse;\r\n"
    "    Result := Kinds + ' ' + IntToStr(p.SaveToTempTable('xml_script_rows'));\r\n"
    "  finally\r\n"
    "    p.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "function Mapped(Xml: string): string;\r\n"
    "var p: TJ3SAXParser; root: TJ3SAXParserRoot;\r\n"
    "begin\r\n"
    "  p := TJ3SAXParser.Create(nil);\r\n"
    "  try\r\n"
    "    p.ShowProgress := False;\r\n"
    "    root := p.AddRoot('Doc\\Row');\r\n"
    "    root.Map('CODE', 'N', '', ftInteger);\r\n"
    "    root.Map('TITLE', 'Name', '', ftString, 20);\r\n"
    "    p.XMLString := Xml;\r\n"
    "    Result := IntToStr(p.SaveToTempTable('xml_script_mapped'));\r\n"
    "  finally\r\n"
    "    p.Free;\r\n"
    "  end;\r\n"
    "end;\r\n"
    "begin\r\n"
    "end.";

TEST_F(XmlBindingsE2E, ScriptImportersFillTemporaryTables) {
  const std::string xml =
      "<Doc><Row id='a'><N>1</N><Name>one</Name></Row><Row id='b'><N>2</N><Name>two</Name></Row></Doc>";
  // OnEvent sees every start (0, with the id read from the attribute
  // list), text (3), end (1) and the end of the document (2).
  EXPECT_EQ(VarToStr(scriptlib::RunIn(Session.get(), kImport, "Plain", {xml})),
            "00a03103110b031031112 2");
  // The server journals each SAVETOTEMPWITHTAG packet as a "temp" row,
  // after the SaveData call that carried it.
  EXPECT_THAT(Packets("xml_script_rows"), ElementsAre("recreate=true rows=2 Aliases=Name=NAME"));
  EXPECT_EQ(Server.Journal("invoke", "SaveData").size(), 1u);
  EXPECT_EQ(Query("select count(*) as n from temp.xml_script_rows", "n"), "2");
  EXPECT_EQ(Query("select NAME from temp.xml_script_rows where N = 2", "NAME"), "two");

  EXPECT_EQ(VarToStr(scriptlib::RunIn(Session.get(), kImport, "Mapped", {xml})), "2");
  EXPECT_THAT(Packets("xml_script_mapped"), ElementsAre("recreate=true rows=2 Aliases="));
  EXPECT_EQ(Query("select sum(CODE) as s from temp.xml_script_mapped", "s"), "3");
  EXPECT_EQ(Query("select TITLE from temp.xml_script_mapped where CODE = 1", "TITLE"), "one");
}

}  // namespace
