#pragma once
// Runs zarvo-appserver as a child process for one test: on port 0 in a
// scratch folder, its standard input a pipe whose closing stops it (so a
// test that dies takes its server along). Every wait is bounded.
#include <string>
#include <vector>

struct JournalRow {
  long long Connection;
  std::string Kind, Name, Detail;
};

class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> extraArgs = {});
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int Port() const { return FPort; }
  int Pid() const { return FPid; }
  const std::string& DatabaseFile() const { return FDb; }
  // The journal's rows in order (read from the database file once the
  // server has written every row it recorded).
  std::vector<JournalRow> Journal() const;
  // Rows of one kind (and name, when given).
  std::vector<JournalRow> Journal(const std::string& kind, const std::string& name = "") const;
  // The first column of the first row that sql gives from the server's
  // data file (read beside the server), "NULL" for a null and "(none)"
  // when there is no row or the statement fails.
  std::string DataValue(const std::string& sql) const;
  void Stop();

 private:
  std::string FDir, FDb;
  int FPid = -1;
  int FStdin = -1;
  int FPort = 0;
};

// A scratch folder removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};
