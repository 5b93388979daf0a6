#pragma once
// A dataset filter expression, parsed once and evaluated per record through
// the dataset's fields (the syntax is listed at TDataSet::SetFilter).
// Parsing checks the field names; bad text raises EDatabaseError with the
// place it stopped at.
#include <memory>
#include <string>

#include "platform/db/db_types.h"
#include "platform/variant.h"

class TDataSet;

class TFilterExpression {
 public:
  // DataSet must be open (its fields are looked up) and outlive the result.
  static std::unique_ptr<TFilterExpression> Parse(TDataSet* DataSet, const std::string& Text,
                                                  TFilterOptions Options);
  virtual ~TFilterExpression() = default;
  // Whether the dataset's current (filter-state) record passes.
  virtual bool Evaluate() = 0;
  // The expression's value for the current record (tests and diagnostics).
  virtual Variant Value() = 0;
};
