#pragma once
// TRegistry: the platform's registry object over a key-value store of our
// own, one file for the user ("registry.ini" in the configuration folder:
// $ZARVO_CONFIG_DIR, else $XDG_CONFIG_HOME/zarvo, else ~/.config/zarvo).
// Keys form a tree under the root keys; names of keys and values ignore
// letter case (Windows-1251 letters included) and keep the case they were
// made with; paths use '\'. Every change is written to the file at once,
// atomically; every read sees the file as it is now.
//
// Reading a value that is missing raises ERegistryException "Failed to get
// data for 'Name'"; one of another kind "Invalid data type for 'Name'"; a
// change without an open key, or through a read-only one, "Failed to set
// data for 'Name'". ReadString of a missing value gives '', as the
// platform's. A damaged store file raises ERegistryException naming the file
// and the line.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/types.h"

class TStrings;

ZARVO_EXCEPTION(ERegistryException, Exception)

using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegKeyInfo {
  int NumSubKeys = 0;
  int MaxSubKeyLen = 0;
  int NumValues = 0;
  int MaxValueLen = 0;
  int MaxDataLen = 0;
};

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int DataSize = 0;
};

class TRegistry : public TObject {
  ZARVO_CLASS(TRegistry, TObject)
  TRegistry();  // RootKey HKEY_CURRENT_USER, no key open
  ~TRegistry() override;

  HKEY RootKey() const { return FRootKey; }
  void SetRootKey(HKEY root);  // closes the open key
  // The open key's path below the root, without a leading '\'; '' when none.
  const std::string& CurrentPath() const { return FCurrentPath; }
  bool HasCurrentKey() const { return FOpen; }

  // A key starting with '\' is taken from the root, any other from the open
  // key (or the root when none is open). True when the key is open after.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  // Creates the key (the open key is unchanged); ERegistryException "Failed
  // to create key %s" when it cannot.
  bool CreateKey(const std::string& key);
  bool KeyExists(const std::string& key);
  bool DeleteKey(const std::string& key);  // with all its subkeys
  bool HasSubKeys();
  bool GetKeyInfo(TRegKeyInfo& info);

  bool ValueExists(const std::string& name);
  bool DeleteValue(const std::string& name);
  void RenameValue(const std::string& oldName, const std::string& newName);
  TRegDataType GetDataType(const std::string& name);
  int GetDataSize(const std::string& name);  // -1 for a missing value
  bool GetDataInfo(const std::string& name, TRegDataInfo& info);

  // Names of the open key's subkeys (in order of their names) and values (in
  // order of creation); the list is cleared first.
  void GetKeyNames(TStrings& strings);
  void GetValueNames(TStrings& strings);
  std::vector<std::string> KeyNames();
  std::vector<std::string> ValueNames();

  std::string ReadString(const std::string& name);
  void WriteString(const std::string& name, const std::string& value);
  void WriteExpandString(const std::string& name, const std::string& value);
  Integer ReadInteger(const std::string& name);
  void WriteInteger(const std::string& name, Integer value);
  bool ReadBool(const std::string& name);  // a non-zero integer
  void WriteBool(const std::string& name, bool value);
  // Floats and date-times are kept as 8 bytes of binary data, as the platform does.
  double ReadFloat(const std::string& name);
  void WriteFloat(const std::string& name, double value);
  TDateTime ReadDateTime(const std::string& name);
  void WriteDateTime(const std::string& name, TDateTime value);
  // Copies up to bufSize bytes; returns the value's size.
  int ReadBinaryData(const std::string& name, void* buffer, int bufSize);
  void WriteBinaryData(const std::string& name, const void* buffer, int bufSize);

  // The store file in use now (OS form), from the environment.
  static std::string StoreFileName();

 private:
  struct Store;
  bool Open(const std::string& key, bool canCreate, bool readOnly);
  std::vector<std::string> ResolvePath(const std::string& key) const;
  void PutData(const std::string& name, TRegDataType type, std::string data);
  bool GetData(const std::string& name, TRegDataType& type, std::string& data);

  HKEY FRootKey = HKEY_CURRENT_USER;
  bool FOpen = false;
  bool FReadOnly = false;
  std::string FCurrentPath;
  std::vector<std::string> FCurrentKey;  // the open key's parts below the root
};
