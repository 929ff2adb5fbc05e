# Turns CHANGELOG.md into a Debian changelog. Run as a script:
#   cmake -DINPUT=CHANGELOG.md -DOUTPUT=changelog -DPACKAGE=vexlor
#         -DVERSION=1.0.0 "-DMAINTAINER=Name <address>"
#         -P debian-changelog.cmake
# CHANGELOG.md holds releases as "## <version> - <YYYY-MM-DD>" headings,
# each followed by "- " items that go on in lines indented by two spaces.
foreach(variable IN ITEMS INPUT OUTPUT PACKAGE VERSION MAINTAINER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "debian-changelog: ${variable} is not set")
  endif()
endforeach()

# The RFC 2822 date Debian wants, from YYYY-MM-DD: midnight UTC, and
# |minutes| past it, which keeps releases of one day in order.
function(rfc2822_date iso minutes result)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$"
         matched "${iso}")
  if(NOT matched)
    message(FATAL_ERROR "debian-changelog: bad date '${iso}' in ${INPUT}")
  endif()
  set(year ${CMAKE_MATCH_1})
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  # Zeller's congruence: January and February count as months 13 and 14
  # of the year before. 0 is Saturday.
  set(y ${year})
  set(m ${month})
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${day} + (13 * (${m} + 1)) / 5 + ${y} + ${y} / 4 - ${y} / 100 + ${y} / 400) % 7")
  set(days Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} day_name)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  if(minutes LESS 10)
    set(minutes "0${minutes}")
  endif()
  set(${result}
      "${day_name}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:${minutes}:00 +0000"
      PARENT_SCOPE)
endfunction()

# Lines as a list: semicolons, CMake's list separator, stand aside as a
# control character meanwhile.
string(ASCII 31 aside)
file(READ "${INPUT}" content)
string(REPLACE ";" "${aside}" content "${content}")
string(REPLACE "\n" ";" lines "${content}")
# Every release's date, newest first. Debian wants each entry newer than
# the one below it, so a release gets a minute past midnight for each
# older release of its day.
set(dates "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## [^ ]+ - ([0-9-]+)$")
    list(APPEND dates ${CMAKE_MATCH_1})
  endif()
endforeach()
set(text "")
set(trailer "")
set(newest "")
foreach(line IN LISTS lines)
  string(REPLACE "${aside}" ";" line "${line}")
  if(line MATCHES "^## ([^ ]+) - ([0-9-]+)$")
    set(version ${CMAKE_MATCH_1})
    set(day ${CMAKE_MATCH_2})
    list(POP_FRONT dates)
    set(older 0)
    foreach(other IN LISTS dates)
      if(other STREQUAL day)
        math(EXPR older "${older} + 1")
      endif()
    endforeach()
    rfc2822_date(${day} ${older} date)
    if(newest STREQUAL "")
      set(newest ${version})
    endif()
    string(APPEND text "${trailer}${PACKAGE} (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
  elseif(trailer STREQUAL "")
    # The introduction before the first release.
  elseif(line MATCHES "^- (.*)$")
    string(APPEND text "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  (.*)$")
    string(APPEND text "    ${CMAKE_MATCH_1}\n")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "debian-changelog: ${INPUT}: not an item: ${line}")
  endif()
endforeach()
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "debian-changelog: the newest release in ${INPUT} is "
                      "'${newest}', the project's version ${VERSION}")
endif()
string(REGEX REPLACE "\n\n$" "\n" trailer "${trailer}")
file(WRITE "${OUTPUT}" "${text}${trailer}")
