// Internal mail through the server's mail store: a row of its provider with
// the body zlib-compressed, applied to the server, then sent.
#include "session/mail.h"

#include <memory>

#include "client_dataset/client_dataset.h"
#include "packet_engine/blob_codec.h"
#include "platform/date_time.h"
#include "platform/db/blob_fields.h"
#include "platform/streams.h"
#include "platform/strfunc.h"
#include "platform/text.h"
#include "session/document_services.h"
#include "session/server_args.h"
#include "session/session.h"
#include "session/session_datasets.h"
#include "session/session_errors.h"

using namespace server_args;

namespace {

// A dataset on the provider the mail store names.
class TMailDataSet : public TJ3ClientDataset {
 public:
  // The provider is taken on construction, so the dataset can be opened at once.
  TMailDataSet(TJ3Session* Session, const Variant& Provider) : TJ3ClientDataset(nullptr, Session) {
    TakeProvider(Provider);
  }
};

}  // namespace

std::string EscapeRtfText(const std::string& S) {
  // Backslashes go first, because the later steps add their own. If braces were escaped before
  // them, "{" would become "\{" and then "\\{", which leaves the brace active. A CR or LF standing
  // alone is left as it is.
  std::string out = StringReplace(S, "\\", "\\\\", TReplaceFlags{rfReplaceAll});
  out = StringReplace(out, "{", "\\{", TReplaceFlags{rfReplaceAll});
  out = StringReplace(out, "}", "\\}", TReplaceFlags{rfReplaceAll});
  return StringReplace(out, "\r\n", "\\line\r\n", TReplaceFlags{rfReplaceAll});
}

std::string BuildRtfLinkMessage(const std::string& Text, const std::string& Link,
                                const std::string& Caption) {
  // The added line break puts the link on a line of its own. The colour table begins with an empty
  // entry 0, so \cf1 selects the blue one for the caption.
  return "{\\rtf1\\ansi\\ansicpg1251" + EscapeRtfText(Text + "\r\n") +
         "{\\colortbl ;\\red0\\green0\\blue255;}" + "{\\field{\\*\\fldinst{HYPERLINK \"" +
         EscapeRtfText(Link) + "\"}}{\\fldrslt{\\ul\\cf1 " + EscapeRtfText(Caption) +
         "}}}\\f0\\fs22  \\par}";
}

void TJ3Session::WriteMailBody(TDataSet& DataSet, const std::string& Body) {
  TField* field = DataSet.FieldByName("MES_BODY");
  const std::string packed = CompressBlob(Body);
  {
    // The stream is destroyed at the end of this block, so that the write is finished before the
    // blob's size is read.
    std::unique_ptr<TStream> stream = DataSet.CreateBlobStream(field, bmWrite);
    stream->WriteBuffer(packed.data(), static_cast<Integer>(packed.size()));
  }
  // The limit applies to the compressed bytes, so a longer text may still fit. In SendMail this
  // runs before Post, so a body over the limit is not applied to the server.
  if (field->IsBlob() && static_cast<TBlobField*>(field)->BlobSize() > kMaxMailBodyBytes)
    throw EJ3Exception(RU("#EРазмер сообщения превышает установленный лимит в 200КБ."));
}

std::string TJ3Session::SendMail(const std::string& To, const std::string& Tcc,
                                 const std::string& Subj, const std::string& Text,
                                 IJ3Document* DocLink, const std::string& LinkCaption,
                                 Integer Importance, const std::string& Mailbox) {
  // With messages disabled nothing is stored, and the caller gets an empty id instead of an error.
  if (MessagesDisabled()) return std::string();
  const Variant provider = IMessages(2, B(0), B(1), B(0));
  if (VarIsNull(provider) || VarIsEmpty(provider))
    throw EJ3Exception(RU("Не настроена почтовая база"));
  TMailDataSet mail(this, provider);
  std::string refusal;
  mail.OnReconcileError = [&refusal](TClientDataSet*, EReconcileError& E, TUpdateKind,
                                     TReconcileAction& Action) {
    // Only the first refusal is kept. It is raised after ApplyUpdates has returned, not from
    // inside the callback.
    if (refusal.empty()) refusal = E.Message();
    Action = raAbort;
  };
  mail.Open();
  mail.Append();
  mail.FieldByName("MES_TO")->SetAsString(To);
  mail.FieldByName("MES_TCC")->SetAsString(Tcc);
  mail.FieldByName("MES_SUBJECT")->SetAsString(Subj);
  mail.FieldByName("MES_TYPE")->SetAsInteger(2);
  mail.FieldByName("MES_CREATED")->SetAsDateTime(Clock().Now());
  mail.FieldByName("MES_IMPORTANCE")->SetAsInteger(Importance);
  // FindField gives null for a missing field, so a store without this column is accepted; the
  // fields read by FieldByName are required.
  if (TField* box = mail.FindField("MES_MAILBOX")) box->SetAsString(Mailbox);
  // Without a document the text goes out as it is, neither escaped nor wrapped in RTF.
  std::string body = Text;
  if (DocLink) {
    const std::string caption = LinkCaption.empty() ? DocLink->ShortName() : LinkCaption;
    const std::string link = "//zrvlink.doc." + DocLink->DocLabel() + "(" + DocLink->DocID() + ")";
    body = BuildRtfLinkMessage(Text, link, caption);
  }
  WriteMailBody(mail, body);
  mail.Post();
  const Integer errors = mail.ApplyUpdates(0);
  // Either sign is enough to stop: an error count without a message gets the general text, and a
  // message counts even when the number is 0.
  if (errors > 0 || !refusal.empty())
    throw EJ3Exception(refusal.empty() ? RU("Сообщение не сохранено сервером.") : refusal);
  // ID is not set here, so the stored row is fetched again before it is read. The call below needs
  // that ID and therefore comes last.
  mail.RefreshRecord();
  const std::string id = mail.FieldByName("ID")->AsString();
  IMessages(1, S(id), B(0), B(0));
  return id;
}

void TJ3Session::RevertMail(const std::string& Id) {
  IMessages(10, S(Id), B(0), B(0));
}

void TJ3Session::SetImportanceMail(const std::string& Id, Integer Importance) {
  IMessages(11, S(Id), I(Importance), B(0));
}
