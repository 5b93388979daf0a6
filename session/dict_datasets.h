#pragma once
// TDictDataSet: the list of an entity (a dictionary) as a session dataset.
// Its provider comes from the server's GetList, taken lazily by the first
// operation that needs it; filtering, tree filtering, the user's filter and
// sorting are steered on the server by short data requests ("FILTER=",
// "FILTERUSER=", "ORDER=", "FILTERTREE=", "RECCOUNT"), and the client only
// reopens. The server filter is composed from the class filter and the two
// level filters, each part in parentheses, joined by AND.
//
// TDocDataSet: the same bound to a document class: the class definition
// names the entity, its main filter becomes the class filter, "DOCOID=#"
// tells the provider the class, and the state column shows state names.
#include <memory>
#include <string>

#include "platform/date_time.h"
#include "session/doc_def.h"
#include "session/session_datasets.h"

class TDictDataSet : public TJ3ClientDataset {
  ZARVO_CLASS(TDictDataSet, TJ3ClientDataset)
  TDictDataSet(TComponent* AOwner, TJ3Session* Session);

  const std::string& EntityLabelOID() const { return FEntityLabelOID; }
  void SetEntityLabelOID(const std::string& Value);
  // From the provider's optional parameters after open.
  const std::string& EntityName() const { return FEntityName; }
  const std::string& IDField() const { return FIDField; }
  const std::string& MainTable() const { return FMainTable; }
  Integer SelfRefType() const { return FSelfRefType; }
  const std::string& SelfRefField() const { return FSelfRefField; }
  const std::string& SelfRefToField() const { return FSelfRefToField; }

  TDateTime OnDate() const { return FOnDate; }
  void SetOnDate(TDateTime Value) { FOnDate = Value; }
  // 1 to 15; other values leave it as it is. Kept for the caller.
  Integer NestLevels() const { return FNestLevels; }
  void SetNestLevels(Integer Value);

  const std::string& Filter0Lev() const { return FFilter0Lev; }
  void SetFilter0Lev(const std::string& Value);
  const std::string& Filter1Lev() const { return FFilter1Lev; }
  void SetFilter1Lev(const std::string& Value);
  // Sent at once; a refused request keeps the old value.
  const std::string& FilterTree() const { return FFilterTree; }
  void SetFilterTree(const std::string& Value);
  const std::string& FilterUser() const { return FFilterUser; }
  void SetFilterUser(const std::string& Value);
  // Sent, then the list reopens (a closed one opens).
  const std::string& ServerOrder() const { return FServerOrder; }
  void SetServerOrder(const std::string& Value);
  // The whole list's count from the server; a Null answer gives the
  // records held here.
  Integer ServerRecordCount();
  const std::string& ServerFilter() const { return FServerFilter; }

  // Takes the provider from GetList when there is none and the session is
  // connected; a blank or "0" answer leaves the dataset without one.
  void EnsureProvider();
  // Sends the filters again, then closes and opens.
  void Reopen();

 protected:
  void DoBeforeOpen() override;
  void DoAfterOpen() override;
  // One parameter request to the provider.
  Variant Send(const std::string& Text);
  void ComposeServerFilter();
  std::string FClassFilter;
  std::string FServerFilter;

 private:
  std::string FEntityLabelOID, FEntityName, FIDField = "ID", FMainTable, FSelfRefField, FSelfRefToField;
  Integer FSelfRefType = 0;
  TDateTime FOnDate = 0;
  Integer FNestLevels = 1;
  std::string FFilter0Lev, FFilter1Lev, FFilterTree, FFilterUser, FServerOrder;
};

class TDocDataSet : public TDictDataSet {
  ZARVO_CLASS(TDocDataSet, TDictDataSet)
  TDocDataSet(TComponent* AOwner, TJ3Session* Session);
  ~TDocDataSet() override;

  const std::string& DocLabelOID() const { return FDocLabelOID; }
  // Loads the class definition (through the session's cache), lists the
  // class's entity and sends the class.
  void SetDocLabelOID(const std::string& Value);
  std::string DocName() const { return FDocDef->GetDisplayName(); }
  const std::string& DocLabel() const { return FDocLabel; }
  const std::string& DocOID() const { return FDocOID; }
  TDocDef* DocDef() const { return FDocDef; }
  // Kept for the caller.
  Integer Period = 0;
  TDateTime PeriodBegin = 0, PeriodEnd = 0;

 protected:
  void DoBeforeOpen() override;
  void DoAfterOpen() override;

 private:
  std::string FDocLabelOID, FDocLabel, FDocOID;
  TDocDef* FDocDef;  // owned as a component
};
