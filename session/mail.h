#pragma once
// The pieces of an internal mail message that are worth seeing alone: the
// RTF of a message with a link to a document.
#include <string>

// "\" to "\\", "{" to "\{", "}" to "\}", every CR LF to "\line" CR LF.
std::string EscapeRtfText(const std::string& S);
// The RTF body: Text, then Link as a hyperlink shown as Caption. All three
// are escaped, so that no text can end the RTF groups early.
std::string BuildRtfLinkMessage(const std::string& Text, const std::string& Link,
                                const std::string& Caption);

// Largest mail body the server's mail store takes, compressed.
constexpr long kMaxMailBodyBytes = 200100;
