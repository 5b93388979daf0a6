# fsrun runs xml.pas: the XML and CryptoAPI constants, the text-form float
# attributes, a late-bound walk of a document and a value refused as a node.
execute_process(COMMAND ${TOOL} ${DATA}/xml.pas Table RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(STRIP "${out}" out)
set(expected "NODE_NOTATION=12;NODE_INVALID=0;dsNameSpace=ds;XmlC14nUrl=http://www.w3.org/2001/10/xml-exc-c14n#;XAdES_A=6;ktSignature=2;tsaRevocationNotification=5;XmlGost3411CPAlgorithm=1.2.643.2.2.9;XmlGetAttrFloat=1,5;comma=refused;xml=<r f=\"0\" d=\"\" c=\"1,5\"/>;a:Item;#comment;a:Item;items=2;Interface not supported")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "fsrun xml.pas: exit ${rc}\n  got:      ${out}\n  expected: ${expected}\n${err}")
endif()
