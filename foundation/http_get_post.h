#pragma once
// HTTPGetPost: the small HTTP/1.1 client of the scripts' web-service calls,
// over a blocking socket of its own, writing the request exactly as the
// servers that take these calls expect it (two Content-Type lines for a
// POST, a Content-Length that counts the CR LF after the body, the program
// and user in the User-Agent). The answer is read until the server closes
// the connection; its body is returned as it came.
#include <string>

#include "platform/types.h"

// One GET or POST of an http:// address, directly or through Proxy
// ("host:port" or "host" for port 80, basic authentication). Returns the
// status of the answer's status line, 500 when it has none that can be read;
// Response receives the body. Raises "SendBuf failed" for a short send and
// "HTTPGetPost Timeout expired" when no data came for the idle limit. An
// address of another scheme, CR or LF in the address, login or application
// code, and an answer above 64 MB are refused with an error.
Integer HTTPGetPost(bool IsPost, const std::string& URL, const std::string& Body,
                    std::string& Response, const std::string& ProductVersion,
                    const std::string& LoginName, const std::string& AppCode,
                    const std::string& Proxy, const std::string& ProxyUser,
                    const std::string& ProxyPassword);

// The longest wait for data in milliseconds, 30000 at start; tests shorten it.
Integer HTTPGetPostIdleLimit();
void SetHTTPGetPostIdleLimit(Integer Milliseconds);
