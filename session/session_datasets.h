#pragma once
// TJ3ClientDataset: the client dataset through which the application
// server's result sets reach the program. It is bound to one session, and
// its provider is a name the server hands out for one query (OpenQuery,
// GetList, NewProvider) that the dataset gives back (FreeProvider) by its
// next query and when it dies. It fetches and applies through the session,
// never through a connection of its own, so a reconnect leaves it working.
// On open it applies the field descriptors of the display labels.
//
// TAdminCDS works on the session's administrative provider: statements
// travel as ["EXECSQL", text, Null] data requests, and a change the server
// refuses while applying updates raises the server's message.
//
// Rules chosen here where a plain reading would do otherwise (tested in
// tests/session_datasets_test.cpp):
//   case                         | here                            | not
//   a second RunQuery on one     | closes, gives the previous      | keeping the previous name
//     dataset                    |   provider back, takes a new    |   on the server, which no
//                                |   one                           |   one ever frees
#include <string>

#include "client_dataset/client_dataset.h"
#include "platform/date_time.h"
#include "session/session.h"

class TJ3ClientDataset : public TClientDataSet, private IJ3SessionBound {
  ZARVO_CLASS(TJ3ClientDataset, TClientDataSet)
  // Session may be null; when given it must outlive the dataset or tell it
  // of its end (it does: the dataset is a session-bound object).
  TJ3ClientDataset(TComponent* AOwner, TJ3Session* Session);
  // Gives the provider back.
  ~TJ3ClientDataset() override;

  TJ3Session* Session() const { return FSession; }
  // Closes the dataset and binds it to Session: packets of the session's
  // size, fetched through the session (1000 records without a session). A
  // provider of the session bound before goes back to it.
  void SetSession(TJ3Session* Value);

  // Gives the provider name back to the server when there is one and the
  // session is connected; never raises. ProviderName stays as it is. A
  // provider taken before the session's connection was opened again died
  // with the old connection: its name may now be another dataset's, so it
  // is not sent.
  void FreeProvider();
  // Frees the provider and takes a new one from the server.
  virtual void NewProvider();

  // Opens the result of the server query OIDLabel with the parameters named
  // by ArrParamNames (values in ArrParamValues). A query that gives no
  // provider raises "Запрос не вернул набор данных!".
  void LoadFromQuery(const std::string& OIDLabel, const Variant& ArrParamNames, const Variant& ArrParamValues,
                     const std::string& ConnectionStr = "");
  // Opens the list of an entity, editable locally.
  void LoadFromEntity(const std::string& OIDLabel, TDateTime OnDate, const std::string& Filter,
                      const std::string& Order);
  // Opens the result of a select statement on a new provider.
  void RunQuery(const std::string& SQL);

  // Sends the rows whose update status is in WhatSave, each with its status
  // in "S_UPDATESTATUS", to the server query OIDLabel; the server's count,
  // -1 when it answers Null. Every column travels (FieldNames is not used).
  Integer SaveToQuery(const std::string& OIDLabel, const Variant& FieldNames, TUpdateStatusSet WhatSave,
                      const Variant& ParamNames, const Variant& ParamValues);
  // Stores the whole packet in a server temporary table in one call.
  Integer SaveToTempST(const std::string& TempTableName, const Variant& FieldNames, bool ReCreate,
                       Integer TagValue = 0);
  // The same in batches (one is sent each time the record number reaches a
  // multiple of 500, and at the end), of the columns FieldNames selects (all
  // when it is no array) and the constant columns CFNames / CFTypes (field
  // type ordinals) / CFSizes with the values CFValues. Only the first batch
  // may recreate the table. A cancel raises "#IПрервано пользователем."
  // after the batch in flight. Answers 0.
  Integer SaveToTempST2(const std::string& TempTableName, const std::string& Caption, const Variant& FieldNames,
                        bool Recreate, Integer Tag, const Variant& CFNames, const Variant& CFTypes,
                        const Variant& CFSizes, const Variant& CFValues);
  // One line per row: every field's text without CR and LF, joined by
  // ValueSeparator, ended by CR LF. The number of rows written.
  Integer SaveToCSV(const std::string& Path, const std::string& ValueSeparator);

 protected:
  void DoAfterOpen() override;
  // The session, raising when there is none.
  TJ3Session& RequireSession() const;
  // ProviderName := Name, taken on the session's current connection.
  void TakeProvider(const Variant& Name);

 private:
  void ClearSession() override;
  void InstallVariableValueDisplay();

  TJ3Session* FSession = nullptr;
  Cardinal FProviderOpening = 0;  // the session's opening the provider came from; 0 unknown
};

class TCustomCDS : public TJ3ClientDataset {
  ZARVO_CLASS(TCustomCDS, TJ3ClientDataset)
  using TJ3ClientDataset::TJ3ClientDataset;
};

class TAdminCDS : public TCustomCDS {
  ZARVO_CLASS(TAdminCDS, TCustomCDS)
  // Takes the session's administrative provider; Session is required.
  TAdminCDS(TComponent* AOwner, TJ3Session* Session);
  ~TAdminCDS() override;
};

// Lets the language dictionary read its captions from the server: the
// stored query "ss_load_dictionary" through a session dataset. The session
// unit's start-up registers it.
void RegisterSessionDictionaryLoader();
