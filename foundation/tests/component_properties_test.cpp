/*
 * Checks that properties published by PublishFoundationComponents can be reached by name through
 * the type information, and that they work on the same values as the C++ members. Publishing has
 * to come first, since GetPropInfo finds its entries by class and name. Values pass in the text,
 * ordinal or object form that the property's type calls for.
 */
#include "foundation/component_properties.h"

#include <gtest/gtest.h>

#include "foundation/comm_port.h"
#include "foundation/file_utils.h"
#include "foundation/http_request.h"
#include "platform/rtti.h"

namespace {

TEST(ComponentProperties, ScriptsSetAndReadThePublishedProperties) {
  PublishFoundationComponents();
  PublishFoundationComponents();  // again: nothing changes
  TCommPort port(nullptr);
  EXPECT_EQ(GetStrProp(&port, GetPropInfo(TCommPort::StaticClass(), "Port")), "COM1");
  SetOrdProp(&port, GetPropInfo(TCommPort::StaticClass(), "BaudRate"), 19200);
  EXPECT_EQ(port.BaudRate, 19200);
  EXPECT_EQ(GetOrdProp(&port, GetPropInfo(TCommPort::StaticClass(), "StopBits")), 1);

  TShellOperation op(nullptr);
  // A set reads as one ordinal with a bit for each member, at the position of the member's enum
  // value.
  EXPECT_EQ(GetOrdProp(&op, GetPropInfo(TShellOperation::StaticClass(), "Options")),
            (1 << flAllowUndo) | (1 << flNoConfirmMkDir));
  SetOrdProp(&op, GetPropInfo(TShellOperation::StaticClass(), "Operation"), foDelete);
  EXPECT_EQ(op.Operation, foDelete);

  THTTPRequest request(nullptr);
  SetStrProp(&request, GetPropInfo(THTTPRequest::StaticClass(), "Url"), "http://h/");
  EXPECT_EQ(request.Url, "http://h/");
  const TPropInfo* ssl = GetPropInfo(THTTPRequest::StaticClass(), "SSLOptions");
  ASSERT_NE(ssl, nullptr);
  // An object property gives the pointer of the request's own options object, whose properties are
  // then read in the same way.
  EXPECT_EQ(GetObjectProp(&request, ssl), request.SSLOptions());
  const TPropInfo* code = GetPropInfo(THTTPRequest::StaticClass(), "ResponseCode");
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->ReadOnly);
  EXPECT_EQ(GetOrdProp(request.SSLOptions(), GetPropInfo(TSSLOptions::StaticClass(), "Method")),
            sslvTLSv1);
}

}  // namespace
