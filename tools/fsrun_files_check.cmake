# fsrun runs files.pas over a scratch folder: the attribute
# constants, sizes (a folder -1, a 3 GiB sparse file exactly), a missing
# file's date, listings with and without folders, a rename that would
# replace a file, a library found only in the program's Plugins folder and
# one found nowhere, an exit code and a refused window state.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/sub)
file(WRITE ${WORK}/a.txt "a")
file(WRITE ${WORK}/b.txt "b")
execute_process(COMMAND truncate -s 3221225472 ${WORK}/sparse.bin RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot make the sparse file: ${rc}")
endif()
get_filename_component(tooldir ${TOOL} DIRECTORY)
file(WRITE ${tooldir}/Plugins/only_in_plugins.tlb "")
execute_process(COMMAND ${TOOL} ${DATA}/files.pas Check '${WORK}/'
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE ${WORK} ${tooldir}/Plugins)
string(STRIP "${out}" out)
set(expected "63 64;-1 3221225472;no date;a.txt,b.txt,sparse.bin;.,..,a.txt,b.txt,sparse.bin,sub;not renamed both there;found in Plugins;FindAndRegisterDLL:Библиотека \"x.dll\" не найдена.;3;FileExecute: InitialState 7 is none of esNormal..esHidden (0..3) (nothing started)")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "fsrun files.pas: exit ${rc}\n  got:      ${out}\n  expected: ${expected}\n${err}")
endif()
