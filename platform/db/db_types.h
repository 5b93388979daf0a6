#pragma once
// The vocabulary of the dataset classes: field types, dataset states, data
// events, record-fetch modes, the option sets of Locate and filtering, and
// the database error helpers. The ordinal values are the platform's: scripts
// and data packets carry them as numbers.
#include <cstdint>
#include <string>

#include "platform/exceptions.h"
#include "platform/sets.h"
#include "platform/types.h"

class TComponent;

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftBoolean,
  ftFloat,
  ftCurrency,
  ftBCD,
  ftDate,
  ftTime,
  ftDateTime,
  ftBytes,
  ftVarBytes,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
  ftFmtMemo,
  ftParadoxOle,
  ftDBaseOle,
  ftTypedBinary,
  ftCursor,
  ftFixedChar,
  ftWideString,
  ftLargeint,
  ftADT,
  ftArray,
  ftReference,
  ftDataSet,
  ftOraBlob,
  ftOraClob,
  ftVariant,
  ftInterface,
  ftIDispatch,
  ftGuid,
  ftTimeStamp,
  ftFMTBcd
};
inline constexpr int FieldTypeCount = ftFMTBcd + 1;
// "String", "Integer", ... as the platform names the types in its messages.
const char* FieldTypeName(TFieldType Type);
// Blob kinds: values kept outside the record and reached through blob streams.
bool IsBlobFieldType(TFieldType Type);

enum TDataSetState {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsSetKey,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsCurValue,
  dsBlockRead,
  dsInternalCalc,
  dsOpening
};
using TDataSetStates = TSet<TDataSetState>;
inline constexpr TDataSetStates dsEditModes{dsEdit, dsInsert, dsSetKey};

// What a dataset tells its data sources and links. Info carries a field
// (deFieldChange, deHiliteControls, deFocusControl) or a scroll distance.
enum TDataEvent {
  deFieldChange,
  deRecordChange,
  deDataSetChange,
  deDataSetScroll,
  deLayoutChange,
  deUpdateRecord,
  deUpdateState,
  deCheckBrowseMode,
  dePropertyChange,
  deFieldListChange,
  deFocusControl,
  deParentScroll,
  deConnectChange,
  deReconcileError,
  deDisabledStateChange,
  deHiliteControls  // a field asks bound controls to highlight it (the field's HiliteMode)
};

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TResyncModeFlag { rmExact, rmCenter };
using TResyncMode = TSet<TResyncModeFlag>;

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;
enum TFilterOption { foCaseInsensitive, foNoPartialCompare };
using TFilterOptions = TSet<TFilterOption>;

enum TUpdateStatus { usUnmodified, usModified, usInserted, usDeleted };
using TUpdateStatusSet = TSet<TUpdateStatus>;
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TDataAction { daFail, daAbort, daRetry };
enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };
enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
enum TFieldAttribute { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
using TFieldAttributes = TSet<TFieldAttribute>;
enum TProviderFlag { pfInUpdate, pfInWhere, pfInKey, pfHidden };
using TProviderFlags = TSet<TProviderFlag>;
enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TSet<TIndexOption>;
enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// A record's place, as the dataset that made it understands it: raw bytes
// (empty for none). Bookmarks compare and travel as byte strings.
using TBookmark = std::string;
// One record buffer of a dataset's buffer ring (see TDataSet).
using TRecordBuffer = Byte*;

// Raises EDatabaseError with Message, prefixed by "Name: " when Component
// is given and has a name.
[[noreturn]] void DatabaseError(const std::string& Message, const TComponent* Component = nullptr);
// The same with a Format pattern and string arguments.
[[noreturn]] void DatabaseErrorFmt(const std::string& Pattern, const std::string& Arg,
                                   const TComponent* Component = nullptr);
[[noreturn]] void DatabaseErrorFmt(const std::string& Pattern, const std::string& Arg1,
                                   const std::string& Arg2, const TComponent* Component = nullptr);
