/*
 * Builds one DDL script from the compared objects of a metadata model. GenerateScript walks the
 * object lists in dependency order and hands them to the writer of the dialect, which appends
 * lines to a section of the shared TDDLGeneration. The call order therefore settles only the order
 * within a section; the sections are joined at the end.
 */
#include "shell/ddl_script.h"

#include "platform/strfunc.h"
#include "session/session.h"

void TDDLGeneration::AddScriptLine(const std::string& Text, int Section, Integer Kind) {
  if (Section < 0 || Section > 2) return;
  Sections[Section].push_back({Text, Kind});
}

void TDDLGeneration::AddGo(int Section) {
  AddScriptLine("GO", Section, lkStatement);
  AddScriptLine("", Section, lkStatement);
}

// The text line is padded to the frame's 74 characters (3 + 69 + 2): a caption of 20 bytes gets 49
// blanks, one over 69 gets none and runs past the frame.
void TMetadataObject::WriteHeader(TDDLGeneration& Gen, const std::string& Caption, int Section) const {
  const std::string frame = "/*" + std::string(70, '=') + "*/";
  const int pad = 69 - static_cast<int>(Caption.size());
  Gen.AddScriptLine("", Section, lkEmpty);
  Gen.AddScriptLine(Caption, Section, lkCaption);
  Gen.AddScriptLine(frame, Section, lkComment);
  Gen.AddScriptLine("/* " + Caption + std::string(pad > 0 ? pad : 0, ' ') + "*/", Section, lkComment);
  Gen.AddScriptLine(frame, Section, lkComment);
  Gen.AddScriptLine("", Section, lkEmpty);
}

void WriteObjectScript(TMetadataObject& Object, TDDLGeneration& Gen) {
  if (Gen.ServerType == dstOracle) Object.WriteOracleScript(Gen);
  else if (Gen.ServerType == dstMSSQL) Object.WriteMSSQLScript(Gen);
}

void TMetadata::GenerateScript(TDDLLines& List, bool IncludePatches, TDraskServerType ServerType) {
  TDDLGeneration gen(ServerType, Clock ? Clock() : Now());
  TMDList<TMetadataObject>& patches = FLists[mkPatch];
  auto writePatches = [&](Byte type) {
    for (Integer i = 0; i < patches.Count(); ++i) {
      auto* s = dynamic_cast<TMDScript*>(patches.Items(i));
      if (s && s->ScriptType == type) WriteObjectScript(*s, gen);
    }
  };
  auto writeChanged = [&](Integer kind) {
    TMDList<TMetadataObject>& list = FLists[kind];
    for (Integer i = 0; i < list.Count(); ++i)
      if (list.Items(i)->ChangeKind != ckNone) WriteObjectScript(*list.Items(i), gen);
  };

  if (IncludePatches) writePatches(stPatchBefore);
  writeChanged(mkTable);
  if (FSession && FSession->IsMF()) {
    for (Integer i = 0; i < TableCount(); ++i) {
      TMDTable& t = *Tables(i);
      if (!t.Temporary && (t.ChangeKind != ckNone || t.MultiOrgViewNeeded)) WriteMultiOrgView(gen, t);
    }
  }
  // Foreign keys wait for all tables, because a new key may reference a table that stands later in
  // the list.
  writeChanged(mkForeignKey);
  for (Integer kind : {mkView, mkFunction, mkProcedure, mkTrigger}) writeChanged(kind);
  if (ServerType == dstOracle) writeChanged(mkSequence);
  if (IncludePatches) writePatches(stPatchAfter);

  // Appends to what List already holds. Foreign key drops come out ahead of everything in section
  // 1, though their writers ran after the tables'.
  for (const TDDLLines& section : gen.Sections) List.insert(List.end(), section.begin(), section.end());
}
