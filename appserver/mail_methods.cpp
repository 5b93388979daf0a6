// The mail store (IMessages) over the table SS_MESSAGES: mode 2 hands out
// a list provider on it (showing no rows; the client only appends), 1 marks
// a message sent, 10 takes it back, 11 sets its importance. The switch
// MAIL_REFUSE makes the table refuse new rows.
#include "appserver/data_connection.h"
#include "appserver/server_session.h"
#include "appserver/session_methods.h"
#include "appserver/session_services.h"
#include "platform/date_time.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace {

Variant Arg(TServerCall& call, size_t i) {
  return i < call.Args.size() ? VarDeref(call.Args[i]) : Variant();
}

// Changes the message's column; an unknown id is refused.
void UpdateMessage(TServerCall& call, const char* assignment, const TSqlValue& value) {
  TDataConnection& db = ServiceData(call.Session);
  const int64_t changed = db.Run(std::string("UPDATE SS_MESSAGES SET ") + assignment + " WHERE ID = ?2",
                                 {value, TSqlValue::OfText(AnsiToUtf8(VarToStr(Arg(call, 1))))});
  if (changed != 1) throw Exception("IMessages: no message " + VarToStr(Arg(call, 1)));
}

}  // namespace

void RegisterMailMethods(TServerMethodTable& table) {
  table.Register("IMessages", Guarded([](TServerCall& call) -> Variant {
    const int32_t mode = VarAsType(Arg(call, 0), varInteger).AsInteger();
    switch (mode) {
      case 2: {
        ServiceData(call.Session);
        const TServerMethod* list = call.Session.Context.Methods.Find("GetList");
        if (!list) throw Exception("IMessages: this server has no list providers");
        std::vector<Variant> args = {Variant("SS_MESSAGES"), VarFromDateTime(Date()), Variant("1 = 0"),
                                     Variant(""), Variant(uint8_t(0)), Variant(""), Variant("")};
        TServerCall inner{call.Session, "GetList", args, call.Flags};
        return (*list)(inner);
      }
      case 1: UpdateMessage(call, "MES_SENT = ?1", TSqlValue::OfInt(1)); return Variant::Null();
      case 10: UpdateMessage(call, "MES_SENT = ?1", TSqlValue::OfInt(0)); return Variant::Null();
      case 11:
        UpdateMessage(call, "MES_IMPORTANCE = ?1", TSqlValue::OfInt(VarAsType(Arg(call, 2), varInteger).AsInteger()));
        return Variant::Null();
      default: throw Exception("IMessages: unknown mode " + std::to_string(mode));
    }
  }));
}
