# fsrun runs dbf.pas over a scratch folder: a table of every native dBase
# letter and one of the plain letters written through TDbf, a TCDS saved to
# a file and appended back into itself. Each table as the system's reader
# reads it (dbf.pas Dump) equals what another reader reads (dbfread for the
# dBase III table, a level 7 reader of its own in dbf_cross_read.py), and
# both equal the values written (execute_process reads a CR LF as LF).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${TOOL} ${DATA}/dbf.pas Write '${WORK}/'
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(STRIP "${out}" out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "every plain 2 4")
  message(FATAL_ERROR "fsrun dbf.pas Write: exit ${rc}\n  got: ${out}\n  expected: every plain 2 4\n${err}")
endif()
set(expected_every "ID=1;AT=2026-12-19 07:30:15.125;PIC=001A1AFF;DAY=2026-12-19;RATE=2.5000;OLE=6F6C65;N=-42;OK=T;NOTE=Заметка;AMT=-0.1250;NAME=Имя;SUM=1234.5600|ID=2;AT=null;PIC=null;DAY=null;RATE=null;OLE=null;N=null;OK=null;NOTE=null;AMT=null;NAME=x;SUM=null")
set(expected_plain "NAME=Первый;SUM=-7.2500;CNT=12345;DAY=1999-01-31;OK=F;NOTE=строка 1\nстрока 2;RATE=0.5000|NAME=null;SUM=null;CNT=null;DAY=null;OK=null;NOTE=null;RATE=null")
set(expected_cds "NAME=one;QTY=2147483647;PRICE=1.2500;DAY=2026-01-02;OK=T|NAME=two;QTY=-5;PRICE=null;DAY=null;OK=null")
foreach(table every plain cds)
  execute_process(COMMAND ${TOOL} ${DATA}/dbf.pas Dump '${WORK}/${table}.dbf'
                  RESULT_VARIABLE rc OUTPUT_VARIABLE ours ERROR_VARIABLE err)
  string(STRIP "${ours}" ours)
  execute_process(COMMAND /usr/bin/python3 ${READER} ${WORK}/${table}.dbf
                  RESULT_VARIABLE prc OUTPUT_VARIABLE theirs ERROR_VARIABLE perr)
  string(STRIP "${theirs}" theirs)
  if(NOT rc EQUAL 0 OR NOT prc EQUAL 0 OR NOT ours STREQUAL "${expected_${table}}" OR NOT theirs STREQUAL ours)
    message(FATAL_ERROR "${table}.dbf: fsrun exit ${rc}, reader exit ${prc}\n  ours:     ${ours}\n"
                        "  theirs:   ${theirs}\n  expected: ${expected_${table}}\n${err}${perr}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
