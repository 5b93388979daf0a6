// The resend exchange over loopback between the client's socket connection
// and the server in this process, with the server's damage switch on its
// answers: every single-byte damage of one answer's packed payload in turn.
// Neither side ever puts its cipher chain back; the client asks again, the
// server packs the answer anew on its chain, and the next call shows that
// both chains still agree.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "appserver/app_server.h"
#include "appserver/server_packing.h"
#include "platform/dispatch.h"
#include "platform/text.h"
#include "transport/data_block.h"
#include "transport/socket_connection.h"
#include "transport/wire_constants.h"

namespace {

struct TempDir {
  TempDir() {
    char tmpl[] = "/tmp/zarvo-damage-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    Path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  std::string Path;
};

std::u16string Echo(const Variant& object, const std::u16string& text) {
  std::shared_ptr<IVarDispatch> d = object.AsDispatch();
  std::vector<TDispId> ids;
  if (d->GetIDsOfNames({u"Echo"}, ids) != S_OK) throw Exception("no Echo");
  std::vector<Variant> args{Variant(text)};
  Variant result;
  TDispExcepInfo excep;
  if (d->Invoke(ids[0], DISPATCH_METHOD, args, {}, &result, &excep) != S_OK) throw Exception("Echo failed");
  return VarToWideStr(result);
}

TEST(DamagedAnswers, EverySingleByteDamageIsRecoveredWithTheChainContinued) {
  TempDir dir;
  TAppServerOptions options;
  options.DatabaseFile = dir.Path + "/server.db";
  TAppServer server(options);
  server.RunInBackground();

  // The answer to the call: status 0 and the text, as the server packs it.
  const std::u16string text = u"answer of a few blocks";
  auto answer = TDataBlock::Create();
  AppendInt32(*answer, varInteger);
  AppendInt32(*answer, 0);
  AppendInt32(*answer, varOleStr);
  AppendInt32(*answer, int32_t(text.size()));
  answer->Append(text.data(), int32_t(text.size() * 2));
  const std::string unpacked(reinterpret_cast<const char*>(answer->Buffer()) + 8, size_t(answer->PayloadSize()));
  const size_t packed = server_packing::Pack(unpacked, nullptr).size();
  const size_t cipherBytes = packed - 4;
  const size_t lastBlock = 4 + (cipherBytes / 8 - 1) * 8;  // offset of the last whole cipher block
  ASSERT_NE(cipherBytes % 8, 0u);  // and a tail after it

  size_t recovered = 0;
  std::map<size_t, int> resendsAt;  // offset -> answers asked for again
  for (size_t at = 0; at < packed; ++at) {
    SCOPED_TRACE(at);
    // Requests of a connection: 1 create, 2 names, 3 the invoke whose answer is damaged.
    TFault damage;
    damage.Kind = TFaultKind::Damage;
    damage.Request = 3;
    damage.At = int(at);
    server.Context().Faults.Add(damage);
    TSocketConnection c(nullptr);
    c.SetSupportCallbacks(false);
    c.SetAddress("127.0.0.1");
    c.SetPort(server.Port());
    c.SetServerGUID(wire::kServerGuid);
    c.Open();
    ASSERT_TRUE(c.SocketTransport()->Encrypted());
    try {
      if (Echo(c.AppServer(), text) == text && Echo(c.AppServer(), u"and the next call") == u"and the next call")
        ++recovered;
    } catch (const Exception& e) {
      ADD_FAILURE() << e.Message();
    }
    c.Close();
  }
  server.Stop();

  // Connections are numbered from 1, one per damaged offset.
  for (const TJournalEntry& e : server.Context().Journal.Entries())
    if (e.Kind == "resend" && e.Name == "client asks") ++resendsAt[size_t(e.Connection - 1)];
  std::printf("[ figure   ] %zu of %zu single-byte damages of a %zu-byte packed answer recovered "
              "(%zu cipher bytes; the last whole cipher block at %zu..%zu, %zu tail bytes after it)\n",
              recovered, packed, packed, cipherBytes, lastBlock, lastBlock + 7, cipherBytes % 8);
  RecordProperty("recovered", int(recovered));
  RecordProperty("damaged", int(packed));
  EXPECT_EQ(recovered, packed);
  // One answer sent again mends a damage; in the last whole cipher block the
  // receiver's chain took the damaged block, so the first answer sent again
  // cannot be read and one more is needed.
  for (size_t at = 0; at < packed; ++at)
    EXPECT_EQ(resendsAt[at], at >= lastBlock && at < lastBlock + 8 ? 2 : 1) << at;
}

}  // namespace
