#include "script_library/tj3_xml_rtti.h"

#include "documents/script_binding.h"

void TJ3XmlRTTI::Register() { TJ3SessionRTTIRegistrator::Register(); }
