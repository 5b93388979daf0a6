#pragma once
// Start-up registration of the dataset classes: the field kinds, the data
// source and the parameter list and parameter are filed in the class
// registry (so they can be made by class name) and the fields', datasets',
// data sources' and parameters' published properties and events are
// published (rtti.h). The program's start-up calls it once;
// calling it again changes nothing.
#include "platform/rtti.h"

void RegisterDataSetClasses();

// The enumeration types the published properties use.
const TEnumType* FieldTypeEnumType();     // TFieldType: ftUnknown .. ftFMTBcd
const TEnumType* FieldKindEnumType();     // TFieldKind
const TEnumType* AlignmentEnumType();     // TAlignment
const TEnumType* DataSetStateEnumType();  // TDataSetState
const TEnumType* FilterOptionEnumType();  // the elements of TFilterOptions
const TEnumType* ProviderFlagEnumType();  // the elements of TProviderFlags
const TEnumType* DbfOpenModeEnumType();   // TDbfOpenMode
