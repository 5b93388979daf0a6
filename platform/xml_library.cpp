// The XML libraries (libxml2 and libxslt) are not linked: each is loaded at
// the first call of one of its functions (platform/shared_library.h), so
// that a run that reads and writes no XML never loads them.
#include <libxml/SAX2.h>
#include <libxml/c14n.h>
#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include "platform/shared_library.h"

// Every function of libxml2 this program calls; xmlFree, the library's
// variable, follows them.
#define XML_FUNCTIONS(F) \
  F(xmlNodePtr, xmlAddChild, (xmlNodePtr a0, xmlNodePtr a1), (a0, a1)) \
  F(xmlNodePtr, xmlAddPrevSibling, (xmlNodePtr a0, xmlNodePtr a1), (a0, a1)) \
  F(int, xmlBufferAdd, (xmlBufferPtr a0, const xmlChar *a1, int a2), (a0, a1, a2)) \
  F(const xmlChar *, xmlBufferContent, (const xmlBuffer *a0), (a0)) \
  F(xmlBufferPtr, xmlBufferCreate, (), ()) \
  F(void, xmlBufferFree, (xmlBufferPtr a0), (a0)) \
  F(int, xmlBufferLength, (const xmlBuffer *a0), (a0)) \
  F(int, xmlC14NExecute, (xmlDocPtr a0, xmlC14NIsVisibleCallback a1, void *a2, int a3, xmlChar **a4, int a5, xmlOutputBufferPtr a6), (a0, a1, a2, a3, a4, a5, a6)) \
  F(int, xmlCharEncCloseFunc, (xmlCharEncodingHandler *a0), (a0)) \
  F(int, xmlCharEncInFunc, (xmlCharEncodingHandler *a0, xmlBufferPtr a1, xmlBufferPtr a2), (a0, a1, a2)) \
  F(xmlDocPtr, xmlCopyDoc, (xmlDocPtr a0, int a1), (a0, a1)) \
  F(xmlParserCtxtPtr, xmlCreatePushParserCtxt, (xmlSAXHandlerPtr a0, void *a1, const char *a2, int a3, const char *a4), (a0, a1, a2, a3, a4)) \
  F(xmlDocPtr, xmlCtxtReadMemory, (xmlParserCtxtPtr a0, const char *a1, int a2, const char *a3, const char *a4, int a5), (a0, a1, a2, a3, a4, a5)) \
  F(int, xmlCtxtUseOptions, (xmlParserCtxtPtr a0, int a1), (a0, a1)) \
  F(xmlNodePtr, xmlDocCopyNode, (xmlNodePtr a0, xmlDocPtr a1, int a2), (a0, a1, a2)) \
  F(xmlNodePtr, xmlDocGetRootElement, (const xmlDoc *a0), (a0)) \
  F(xmlNodePtr, xmlDocSetRootElement, (xmlDocPtr a0, xmlNodePtr a1), (a0, a1)) \
  F(xmlCharEncodingHandlerPtr, xmlFindCharEncodingHandler, (const char *a0), (a0)) \
  F(void, xmlFreeDoc, (xmlDocPtr a0), (a0)) \
  F(void, xmlFreeNode, (xmlNodePtr a0), (a0)) \
  F(void, xmlFreeNodeList, (xmlNodePtr a0), (a0)) \
  F(void, xmlFreeNs, (xmlNsPtr a0), (a0)) \
  F(void, xmlFreeParserCtxt, (xmlParserCtxtPtr a0), (a0)) \
  F(void, xmlFreeParserInputBuffer, (xmlParserInputBufferPtr a0), (a0)) \
  F(xmlAttributePtr, xmlGetDtdQAttrDesc, (xmlDtdPtr a0, const xmlChar *a1, const xmlChar *a2, const xmlChar *a3), (a0, a1, a2, a3)) \
  F(xmlExternalEntityLoader, xmlGetExternalEntityLoader, (), ()) \
  F(xmlErrorPtr, xmlGetLastError, (), ()) \
  F(void, xmlInitParser, (), ()) \
  F(xmlDocPtr, xmlNewDoc, (const xmlChar *a0), (a0)) \
  F(xmlNodePtr, xmlNewDocNode, (xmlDocPtr a0, xmlNsPtr a1, const xmlChar *a2, const xmlChar *a3), (a0, a1, a2, a3)) \
  F(xmlAttrPtr, xmlNewDocProp, (xmlDocPtr a0, const xmlChar *a1, const xmlChar *a2), (a0, a1, a2)) \
  F(xmlNodePtr, xmlNewDocText, (const xmlDoc *a0, const xmlChar *a1), (a0, a1)) \
  F(xmlNodePtr, xmlNewDocTextLen, (xmlDocPtr a0, const xmlChar *a1, int a2), (a0, a1, a2)) \
  F(xmlParserInputPtr, xmlNewIOInputStream, (xmlParserCtxtPtr a0, xmlParserInputBufferPtr a1, xmlCharEncoding a2), (a0, a1, a2)) \
  F(xmlNsPtr, xmlNewNs, (xmlNodePtr a0, const xmlChar *a1, const xmlChar *a2), (a0, a1, a2)) \
  F(xmlParserCtxtPtr, xmlNewParserCtxt, (), ()) \
  F(xmlParserInputPtr, xmlNoNetExternalEntityLoader, (const char *a0, const char *a1, xmlParserCtxtPtr a2), (a0, a1, a2)) \
  F(xmlChar *, xmlNodeGetContent, (const xmlNode *a0), (a0)) \
  F(xmlChar *, xmlNodeListGetString, (xmlDocPtr a0, const xmlNode *a1, int a2), (a0, a1, a2)) \
  F(void, xmlNodeSetContent, (xmlNodePtr a0, const xmlChar *a1), (a0, a1)) \
  F(void, xmlNodeSetName, (xmlNodePtr a0, const xmlChar *a1), (a0, a1)) \
  F(int, xmlOutputBufferClose, (xmlOutputBufferPtr a0), (a0)) \
  F(xmlOutputBufferPtr, xmlOutputBufferCreateIO, (xmlOutputWriteCallback a0, xmlOutputCloseCallback a1, void *a2, xmlCharEncodingHandlerPtr a3), (a0, a1, a2, a3)) \
  F(int, xmlParseChunk, (xmlParserCtxtPtr a0, const char *a1, int a2, int a3), (a0, a1, a2, a3)) \
  F(xmlParserErrors, xmlParseInNodeContext, (xmlNodePtr a0, const char *a1, int a2, int a3, xmlNodePtr *a4), (a0, a1, a2, a3, a4)) \
  F(xmlParserInputBufferPtr, xmlParserInputBufferCreateMem, (const char *a0, int a1, xmlCharEncoding a2), (a0, a1, a2)) \
  F(xmlDocPtr, xmlReadMemory, (const char *a0, int a1, const char *a2, const char *a3, int a4), (a0, a1, a2, a3, a4)) \
  F(int, xmlReconciliateNs, (xmlDocPtr a0, xmlNodePtr a1), (a0, a1)) \
  F(void, xmlResetLastError, (), ()) \
  F(void, xmlSAX2AttributeDecl, (void *a0, const xmlChar *a1, const xmlChar *a2, int a3, int a4, const xmlChar *a5, xmlEnumerationPtr a6), (a0, a1, a2, a3, a4, a5, a6)) \
  F(void, xmlSAX2ElementDecl, (void *a0, const xmlChar *a1, int a2, xmlElementContentPtr a3), (a0, a1, a2, a3)) \
  F(void, xmlSAX2EntityDecl, (void *a0, const xmlChar *a1, int a2, const xmlChar *a3, const xmlChar *a4, xmlChar *a5), (a0, a1, a2, a3, a4, a5)) \
  F(int, xmlSAX2GetColumnNumber, (void *a0), (a0)) \
  F(xmlEntityPtr, xmlSAX2GetEntity, (void *a0, const xmlChar *a1), (a0, a1)) \
  F(int, xmlSAX2GetLineNumber, (void *a0), (a0)) \
  F(xmlEntityPtr, xmlSAX2GetParameterEntity, (void *a0, const xmlChar *a1), (a0, a1)) \
  F(int, xmlSAX2HasExternalSubset, (void *a0), (a0)) \
  F(int, xmlSAX2HasInternalSubset, (void *a0), (a0)) \
  F(void, xmlSAX2InternalSubset, (void *a0, const xmlChar *a1, const xmlChar *a2, const xmlChar *a3), (a0, a1, a2, a3)) \
  F(int, xmlSAX2IsStandalone, (void *a0), (a0)) \
  F(void, xmlSAX2NotationDecl, (void *a0, const xmlChar *a1, const xmlChar *a2, const xmlChar *a3), (a0, a1, a2, a3)) \
  F(void, xmlSAX2StartDocument, (void *a0), (a0)) \
  F(void, xmlSAX2UnparsedEntityDecl, (void *a0, const xmlChar *a1, const xmlChar *a2, const xmlChar *a3, const xmlChar *a4), (a0, a1, a2, a3, a4)) \
  F(int, xmlSaveClose, (xmlSaveCtxtPtr a0), (a0)) \
  F(long int, xmlSaveDoc, (xmlSaveCtxtPtr a0, xmlDocPtr a1), (a0, a1)) \
  F(xmlSaveCtxtPtr, xmlSaveToBuffer, (xmlBufferPtr a0, const char *a1, int a2), (a0, a1, a2)) \
  F(long int, xmlSaveTree, (xmlSaveCtxtPtr a0, xmlNodePtr a1), (a0, a1)) \
  F(void, xmlSchemaFree, (xmlSchemaPtr a0), (a0)) \
  F(void, xmlSchemaFreeParserCtxt, (xmlSchemaParserCtxtPtr a0), (a0)) \
  F(void, xmlSchemaFreeValidCtxt, (xmlSchemaValidCtxtPtr a0), (a0)) \
  F(xmlSchemaParserCtxtPtr, xmlSchemaNewMemParserCtxt, (const char *a0, int a1), (a0, a1)) \
  F(xmlSchemaValidCtxtPtr, xmlSchemaNewValidCtxt, (xmlSchemaPtr a0), (a0)) \
  F(xmlSchemaPtr, xmlSchemaParse, (xmlSchemaParserCtxtPtr a0), (a0)) \
  F(void, xmlSchemaSetParserStructuredErrors, (xmlSchemaParserCtxtPtr a0, xmlStructuredErrorFunc a1, void *a2), (a0, a1, a2)) \
  F(void, xmlSchemaSetValidStructuredErrors, (xmlSchemaValidCtxtPtr a0, xmlStructuredErrorFunc a1, void *a2), (a0, a1, a2)) \
  F(int, xmlSchemaValidateDoc, (xmlSchemaValidCtxtPtr a0, xmlDocPtr a1), (a0, a1)) \
  F(void, xmlSetExternalEntityLoader, (xmlExternalEntityLoader a0), (a0)) \
  F(void, xmlSetGenericErrorFunc, (void *a0, xmlGenericErrorFunc a1), (a0, a1)) \
  F(xmlAttrPtr, xmlSetNsProp, (xmlNodePtr a0, xmlNsPtr a1, const xmlChar *a2, const xmlChar *a3), (a0, a1, a2, a3)) \
  F(xmlAttrPtr, xmlSetProp, (xmlNodePtr a0, const xmlChar *a1, const xmlChar *a2), (a0, a1, a2)) \
  F(void, xmlSnprintfElementContent, (char *a0, int a1, xmlElementContentPtr a2, int a3), (a0, a1, a2, a3)) \
  F(void, xmlStopParser, (xmlParserCtxtPtr a0), (a0)) \
  F(xmlChar *, xmlStrdup, (const xmlChar *a0), (a0)) \
  F(int, xmlSwitchEncoding, (xmlParserCtxtPtr a0, xmlCharEncoding a1), (a0, a1)) \
  F(void, xmlThrDefSetGenericErrorFunc, (void *a0, xmlGenericErrorFunc a1), (a0, a1)) \
  F(void, xmlUnlinkNode, (xmlNodePtr a0), (a0)) \
  F(int, xmlValidateName, (const xmlChar *a0, int a1), (a0, a1)) \
  F(xmlXPathObjectPtr, xmlXPathEvalExpression, (const xmlChar *a0, xmlXPathContextPtr a1), (a0, a1)) \
  F(void, xmlXPathFreeContext, (xmlXPathContextPtr a0), (a0)) \
  F(void, xmlXPathFreeObject, (xmlXPathObjectPtr a0), (a0)) \
  F(xmlXPathContextPtr, xmlXPathNewContext, (xmlDocPtr a0), (a0)) \
  F(int, xmlXPathRegisterNs, (xmlXPathContextPtr a0, const xmlChar *a1, const xmlChar *a2), (a0, a1, a2))

// The one list serves twice: here for the library's table, and below, through XML_FORWARDER, for a
// forwarder per entry, so a function added to the list reaches both. An entry gives the result
// type, the name, the parameters and the same parameters as call arguments: for xmlFreeDoc these
// are void, xmlFreeDoc, (xmlDocPtr a0) and (a0). Parameter names must match between the last two.
// "xmlFree" is passed apart because it names a variable holding a function pointer and has no
// parameter list to forward; FreeThroughLibrary fetches it with the index ZARVO_SHARED_END(Xml).
ZARVO_SHARED_LIBRARY_EXTRA(Xml, "the XML library", "libxml2.so.2", XML_FUNCTIONS, "xmlFree")

#define XML_FORWARDER(R, N, P, A) ZARVO_SHARED_FORWARDER(Xml, R, N, P, A)
XML_FUNCTIONS(XML_FORWARDER)

namespace {

// Memory the library gave is freed by the library's own function.
void FreeThroughLibrary(void* Memory) {
  (*static_cast<xmlFreeFunc*>(Xml().Symbol(ZARVO_SHARED_END(Xml))))(Memory);
}

}  // namespace

// The libxml2 headers declare xmlFree as a function pointer, so code that writes xmlFree(p) calls
// whatever this variable holds. FreeThroughLibrary looks up the library's own variable of that
// name. The symbol is the address of the variable, not of a function, hence the cast to a pointer
// to xmlFreeFunc and the extra dereference before the call. Memory has to go back to the allocator
// that gave it, which need not be this program's free. The initial value is a plain function
// address, set before dynamic initializers run, so they can already use it.
xmlFreeFunc xmlFree = FreeThroughLibrary;

// Every function of libxslt this program calls.
#define XSLT_FUNCTIONS(F) \
  F(xmlDocPtr, xsltApplyStylesheetUser, (xsltStylesheetPtr a0, xmlDocPtr a1, const char **a2, const char *a3, FILE *a4, xsltTransformContextPtr a5), (a0, a1, a2, a3, a4, a5)) \
  F(void, xsltFreeStylesheet, (xsltStylesheetPtr a0), (a0)) \
  F(void, xsltFreeTransformContext, (xsltTransformContextPtr a0), (a0)) \
  F(xsltSecurityPrefsPtr, xsltNewSecurityPrefs, (), ()) \
  F(xsltTransformContextPtr, xsltNewTransformContext, (xsltStylesheetPtr a0, xmlDocPtr a1), (a0, a1)) \
  F(xsltStylesheetPtr, xsltNextImport, (xsltStylesheetPtr a0), (a0)) \
  F(xsltStylesheetPtr, xsltParseStylesheetDoc, (xmlDocPtr a0), (a0)) \
  F(int, xsltSaveResultToString, (xmlChar **a0, int *a1, xmlDocPtr a2, xsltStylesheetPtr a3), (a0, a1, a2, a3)) \
  F(int, xsltSecurityForbid, (xsltSecurityPrefsPtr a0, xsltTransformContextPtr a1, const char *a2), (a0, a1, a2)) \
  F(int, xsltSetCtxtSecurityPrefs, (xsltSecurityPrefsPtr a0, xsltTransformContextPtr a1), (a0, a1)) \
  F(void, xsltSetGenericErrorFunc, (void *a0, xmlGenericErrorFunc a1), (a0, a1)) \
  F(int, xsltSetSecurityPrefs, (xsltSecurityPrefsPtr a0, xsltSecurityOption a1, xsltSecurityCheck a2), (a0, a1, a2))

// The same scheme as for the XML library: this list makes the table here and the forwarders below.
// The form without an extra symbol is enough, since no variable of libxslt is used. The two
// libraries share their data: xsltParseStylesheetDoc and xsltApplyStylesheetUser take documents
// made by libxml2, and the text that xsltSaveResultToString hands out comes from libxml2's
// allocator and is released with xmlFree. Both names must therefore lead to libraries that work
// with the same libxml2, so change the number in one only with the other in mind.
ZARVO_SHARED_LIBRARY(Xslt, "the XSLT library", "libxslt.so.1", XSLT_FUNCTIONS)

#define XSLT_FORWARDER(R, N, P, A) ZARVO_SHARED_FORWARDER(Xslt, R, N, P, A)
XSLT_FUNCTIONS(XSLT_FORWARDER)
