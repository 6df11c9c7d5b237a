# The documents of the installed program, made from the source's own, run by
# the build as
#   cmake -DSOURCE_DIR=... -DOUTPUT_DIR=... -DMAINTAINER=... -P cmake/package_docs.cmake
#
# OUTPUT_DIR receives, as Debian's policy wants them:
#   moltar.1.gz   the manual page, compressed with gzip -9n (no name, no time);
#   changelog.gz  CHANGELOG.md's released versions as a Debian changelog (a
#                 native package's changelog is its only one), compressed
#                 the same way;
#   copyright     the LICENSE in Debian's machine-readable copyright format.
# Each is made from its source alone, so the same source gives the same bytes.
cmake_minimum_required(VERSION 3.25)
foreach(variable SOURCE_DIR OUTPUT_DIR MAINTAINER)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "package_docs.cmake needs -D${variable}=...")
  endif()
endforeach()
find_program(GZIP gzip REQUIRED)
file(MAKE_DIRECTORY "${OUTPUT_DIR}")

function(compress input output)
  execute_process(COMMAND "${GZIP}" -9 -n -c "${input}" OUTPUT_FILE "${output}"
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${input} failed")
  endif()
endfunction()

# "Tue, 22 Dec 2026 00:00:00 +0000" for "2026-12-22": the weekday by
# Zeller's congruence, as a changelog's trailer line wants it.
function(changelog_date iso out)
  string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" matched "${iso}")
  if(NOT matched)
    message(FATAL_ERROR "CHANGELOG.md: '${iso}' is no date of the form YYYY-MM-DD")
  endif()
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  set(y ${year})
  set(m ${month})
  if(m LESS 3)
    math(EXPR m "${m} + 12")
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR h "(${day} + 13 * (${m} + 1) / 5 + ${y} % 100 + (${y} % 100) / 4 + (${y} / 100) / 4 + 5 * (${y} / 100)) % 7")
  set(weekdays Sat Sun Mon Tue Wed Thu Fri)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${h} weekday)
  math(EXPR month_index "${month} - 1")
  list(GET months ${month_index} month_name)
  set(${out} "${weekday}, ${CMAKE_MATCH_3} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

# The manual page.
compress("${SOURCE_DIR}/man/moltar.1" "${OUTPUT_DIR}/moltar.1.gz")

# The changelog: each "## [VERSION] - DATE" section becomes an entry; "###"
# headings become lines of their own, "- " items become "* " items, and the
# other text keeps its words. Sections without a version (Unreleased) are
# left out: they are not in any package yet.
file(STRINGS "${SOURCE_DIR}/CHANGELOG.md" lines)
set(changelog "")
set(in_entry FALSE)
set(trailer "")
foreach(line IN LISTS lines)
  if(line MATCHES "^## \\[([0-9][^]]*)\\] - (.*)$")
    set(version "${CMAKE_MATCH_1}")
    changelog_date("${CMAKE_MATCH_2}" date)
    string(APPEND changelog "${trailer}moltar (${version}) unstable; urgency=medium\n\n")
    set(trailer "\n -- ${MAINTAINER}  ${date}\n\n")
    set(in_entry TRUE)
  elseif(line MATCHES "^## ")
    if(in_entry)
      string(APPEND changelog "${trailer}")
      set(trailer "")
    endif()
    set(in_entry FALSE)
  elseif(in_entry AND line MATCHES "^### (.*)$")
    string(APPEND changelog "  ${CMAKE_MATCH_1}:\n")
  elseif(in_entry AND line MATCHES "^- (.*)$")
    string(APPEND changelog "  * ${CMAKE_MATCH_1}\n")
  elseif(in_entry AND NOT line STREQUAL "")
    string(STRIP "${line}" text)
    string(APPEND changelog "    ${text}\n")
  endif()
endforeach()
string(APPEND changelog "${trailer}")
string(REGEX REPLACE "\n\n+$" "\n" changelog "${changelog}")
if(changelog STREQUAL "")
  message(FATAL_ERROR "CHANGELOG.md holds no released version")
endif()
file(WRITE "${OUTPUT_DIR}/changelog" "${changelog}")
compress("${OUTPUT_DIR}/changelog" "${OUTPUT_DIR}/changelog.gz")
file(REMOVE "${OUTPUT_DIR}/changelog")

# The copyright file: the licence's first line names it, its copyright line
# the holders, and the rest is its text, each line indented by one blank and
# an empty line written as " .".
file(STRINGS "${SOURCE_DIR}/LICENSE" licence)
list(FILTER licence EXCLUDE REGEX "^MIT License$")
set(holders "")
set(text "")
foreach(line IN LISTS licence)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(holders "${CMAKE_MATCH_1}")
  elseif(line STREQUAL "")
    if(NOT text STREQUAL "")
      string(APPEND text " .\n")
    endif()
  else()
    string(APPEND text " ${line}\n")
  endif()
endforeach()
if(holders STREQUAL "")
  message(FATAL_ERROR "LICENSE holds no copyright line")
endif()
file(WRITE "${OUTPUT_DIR}/copyright"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: moltar

Files: *
Copyright: ${holders}
License: Expat
${text}")
