#pragma once
// Document providers: what "GetDoc" hands out for a document class. The
// class ("#" + the OID of a DEF_DOC row, whose DATAOBJECT names its entity,
// or "#" + a built-in label, which names the entity itself) reads its rows
// through the entity catalogue of the data file:
//
//   SS_DOC_ENTITY(LABEL, TABLE_NAME, ID_FIELD, PARENT_LABEL, MASTER_FIELD,
//                 DETAIL_FIELD, ORD, CAPTION, TAG, INHERITED_FROM,
//                 HAS_CALC_FIELDS, TREE_MODE, TREE_ID, TREE_PARENT, FILTER)
//       an entity: its table and ID column (when empty: ID, else OID when
//       the table has no ID) and the condition its rows keep to; one with a
//       PARENT_LABEL is a table part of that entity, its rows those whose
//       DETAIL_FIELD holds the master row's MASTER_FIELD (its ID field when
//       empty); parts nest to any depth and go in ORD order.
//   SS_DOC_LOCKS(CLASS_KEY, DOC_ID, SESSION_ID, PROVIDER, HOLDER, LOCKED_AT)
//       documents locked by "LOCK"; emptied when a server process first
//       opens the file, since sessions of an earlier process are gone.
//   SS_DOC_SAVE_REPLY(CLASS_KEY, MESSAGE, SAVE_LOG)
//       what a save of the class answers in the owner data: Null without a
//       row, SAVE_LOG's text, or [MESSAGE, SAVE_LOG] when MESSAGE is set.
//   SS_SEQUENCES(NAME, VALUE)  the last OID handed out ("OID").
//
// The built-in entities "ss_trigger" (DEF_TRIGGER, with its actions and
// their fields) and "s_bpm_mitems" (S_BPM_MITEMS) are added when missing,
// and so are their tables; so are the other configuration classes by their
// labels ("ss_meta" over DEF_METADATA, ...), over tables the application has.
//
// A packet holds the selected documents with their table parts as nested
// datasets (a part's nested column is named after its entity), each column
// with its display label and descriptor (ss_field_labels by table and
// column), each dataset with the optional parameters IDField, EntityName,
// Tag, InheritedFrom, HasCalcFields, TreeMode, TreeID, TreeParent,
// MasterField and DetailField as far as the catalogue sets them, the main
// one with RootEntityLabel.
//
// Data requests select what the next AS_GetRecords returns: ["OPENIDS",
// ids] (digits and commas only), ["OPENATTR", name, values] (values a comma
// list), ["OPENATTRS", [[name, value], ...] or [name, value, ...]],
// ["OPENPARENT", oid, id, flow oid], "OPENNEW" (no rows), "NEEDREFRESH"
// (the last selection again). Names must be columns of the entity; values
// are always bound. "LOCK" locks the selected documents for this provider
// and answers Null, or [document id, holder's full name, lock time] when
// another session holds one; "UNLOCK" gives this provider's locks back, and
// so do freeing the provider and the session's end. "BeginTrans", "Commit"
// and "Rollback" run on the session's data connection; the option commands
// are accepted (the journal shows them).
//
// AS_ApplyUpdates applies the root delta with its parts and every element
// [provider, delta, parent provider] of the owner data in one transaction:
// inserted rows get real IDs and OIDs (and a new document of an entity with
// DOC_OID its class there, when it brings none), and every temporary (negative) value
// of an ID, OID, S_PARENTID, S_PARENTOID, detail field, reference column
// (descriptor token 10 "1") or tree part's TreeParent column takes the real
// value it stands for (references and tree parents also when the row they
// name comes later in the save, such as a child document's). The new
// values of the root's inserted rows come back as error rows of code 0; a
// refused change (a row changed meanwhile: "Record not found or changed by
// another user") or a refusing reply of SS_DOC_SAVE_REPLY leaves nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/variant.h"

class TDataConnection;
class TServerMethodTable;

struct TDocEntity;

class TDocumentProvider {
 public:
  // db must outlive the provider. classRef: GetDoc's first argument.
  TDocumentProvider(TDataConnection& db, const std::string& classRef, std::string name, int64_t session,
                    std::string holder);
  ~TDocumentProvider();  // gives its locks back
  TDocumentProvider(const TDocumentProvider&) = delete;
  TDocumentProvider& operator=(const TDocumentProvider&) = delete;

  const std::string& Name() const { return FName; }
  void Rename(std::string name) { FName = std::move(name); }
  const std::string& ClassKey() const { return FClassKey; }
  // The DEF_DOC OID of the class; empty for a built-in one.
  const std::string& ClassOid() const { return FClassOid; }
  const std::string& TableName() const;
  const TDocEntity& Entity() const { return *FEntity; }

  Variant DataRequest(const Variant& data);
  // reset: the client opens anew (the selection is read again).
  Variant GetRecords(int32_t count, bool reset, int32_t& rows);

  void ReleaseLocks();

  // "GETDOCUMENTAT": [name, value, type] of each of retAttrs (a comma list)
  // in the first document whose keyAttr holds keyValue; Null when none.
  // Without withDeleted, documents in state -1 are passed over.
  Variant AttributesAt(const std::string& retAttrs, const std::string& keyAttr, const Variant& keyValue,
                       bool withDeleted);

 private:
  struct TSelection;
  void Select(std::string where, std::vector<struct TSqlValue> params);
  Variant Lock();

  TDataConnection& FDb;
  std::string FName, FClassKey, FClassOid;
  int64_t FSession;
  std::string FHolder;
  std::shared_ptr<TDocEntity> FEntity;
  std::unique_ptr<TSelection> FSelection;
};

// The pieces of one AS_ApplyUpdates on a document provider.
struct TDocumentApply {
  TDocumentProvider* Root = nullptr;
  Variant Delta;
  // The owner data's elements, their providers found by name.
  struct TOwned {
    TDocumentProvider* Provider = nullptr;
    Variant Delta;
  };
  std::vector<TOwned> Owned;
};

struct TDocumentApplyResult {
  int32_t ErrorCount = 0;
  Variant ErrorPacket;  // Null, or the error rows (code 0 rows: new values)
  Variant OwnerReply;   // what goes back in the owner data
  std::string Journal;  // GLWORKDATE, ONDATE, SAVEMODE and the element count
};

TDocumentApplyResult ApplyDocumentUpdates(TDataConnection& db, const TDocumentApply& apply);

// The catalogue tables and built-in entities, made when missing; the
// server (ownsLocks) also empties SS_DOC_LOCKS the first time.
void EnsureDocumentCatalogue(TDataConnection& db, bool ownsLocks = true);

// Gives back every document lock of a session (at its end).
void ReleaseDocumentLocks(TDataConnection& db, int64_t session);

// GetInfo's "USERREADONLY" (the user's read-only flag, see --read-only of
// --add-user) and "GETDOCUMENTAT" ([class, date, flags, attributes, key
// attribute, key value]; flags bit 1: with deleted documents).
void RegisterDocumentMethods(TServerMethodTable& table);
