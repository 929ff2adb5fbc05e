# Writes the text file INPUT to OUTPUT with CR LF line ends, as Windows
# programs expect; with MAN set, INPUT is a man page, formatted to plain
# text first. Run as: cmake -D INPUT=... -D OUTPUT=... [-D MAN=1] -P this
if(MAN)
  execute_process(
    COMMAND groff -man -Tascii -P-cbou "${INPUT}"
    OUTPUT_VARIABLE text
    COMMAND_ERROR_IS_FATAL ANY)
else()
  file(READ "${INPUT}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
