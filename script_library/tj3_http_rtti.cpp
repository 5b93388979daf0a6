#include "script_library/tj3_http_rtti.h"

#include "documents/script_binding.h"
#include "foundation/component_properties.h"
#include "foundation/http_request.h"
#include "platform/class_registry.h"
#include "platform/rtti.h"
#include "platform/streams.h"

void TJ3HttpRTTI::Publish() {
  TJ3SessionRTTIRegistrator::Publish();
  // The properties scripts see are the published ones; they must be filed
  // before the classes take them.
  PublishBeforeFirstLookup(&PublishFoundationComponents);
  RegisterClass<THTTPRequest>();
}

void TJ3HttpRTTI::Register() {
  TJ3SessionRTTIRegistrator::Register();
  TJ3Binding b(*ScriptOf(Session()));
  b.Class(TSSLOptions::StaticClass(), "TPersistent");
  TJ3ClassBinding request = b.Class(THTTPRequest::StaticClass(), "TComponent");
  request
      .Method("function Send(const Data: WideString; const Protocol: string = ''): Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<THTTPRequest>().Send(c.Wide(0), c.Str(1))); })
      .Method("function Get(const Data: WideString): Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<THTTPRequest>().Get(c.Wide(0))); })
      .Method("function Post(const Data: WideString): Boolean",
              [](const TJ3Call& c) { return BoolResult(c.Self<THTTPRequest>().Post(c.Wide(0))); })
      // Null or 0 for a stream: no stream.
      .Method("function SendStream(RequestStream, ResponseStream: TStream; const Protocol: string = ''): Boolean",
              [](const TJ3Call& c) {
                return BoolResult(
                    c.Self<THTTPRequest>().SendStream(c.Obj<TStream>(0), c.Obj<TStream>(1), c.Str(2)));
              });
  // The published events are members already; the others get their adapter.
  if (TfsClassVariable* item = request.Item())
    for (const char* event : {"OnSuccess", "OnError"})
      if (!item->FindMember(event)) request.Event(event, "TNotifyEvent");
}
