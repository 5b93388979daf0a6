#pragma once
// A shared list of (name, value) text pairs, in insertion order; equal pairs
// may occur more than once. Held through IContextList, freed with the last
// reference.
#include <memory>
#include <string>

#include "platform/object.h"
#include "platform/types.h"

class TContextInfo : public TObject {
  ZARVO_CLASS(TContextInfo, TObject)
  TContextInfo(std::string AName, std::string AValue)
      : Name(std::move(AName)), Value(std::move(AValue)) {}
  std::string Name;
  std::string Value;
};

// Indexes are 0-based; a bad one raises EListError.
class IContextList {
 public:
  virtual ~IContextList() = default;
  virtual Integer Count() const = 0;
  virtual std::string Name(Integer Index) const = 0;
  virtual std::string Value(Integer Index) const = 0;
  virtual TContextInfo* Item(Integer Index) const = 0;
  virtual Integer Add(const std::string& Name, const std::string& Value) = 0;
  virtual void Clear() = 0;
  // Names and values compare with exact case.
  virtual bool Exists(const std::string& Name, const std::string& Value) const = 0;
  virtual void Delete(Integer Index) = 0;
  // The first pair equal to both; -1 when none.
  virtual Integer IndexOf(const std::string& Name, const std::string& Value) const = 0;
  // Deletes the first equal pair; the index it had, -1 when none.
  virtual Integer Remove(const std::string& Name, const std::string& Value) = 0;
};

std::shared_ptr<IContextList> CreateContextList();
