# Libraries the program opens on its first call into them instead of at start-up:
# libvips and the sixty libraries it needs alone take longer to load than the rest
# of the program, and most runs (the MCP server, a window that is only looked at)
# never make an image, send a request or read the keyring.
#
#   mq_lazy_library(<target> SONAME <name or path> SYMBOLS <function>...)
#   mq_lazy_library(<target> LIBRARY <file.so> SYMBOLS <function>...)
#
# makes the static library <target>: one stub per function, with the function's
# own name, for the program to link instead of the library. The stubs are hidden,
# so the library's own calls never come back through them. Only functions can be
# named (no variables). LIBRARY reads the soname from the file at configure time.
# A function the program calls but the list lacks fails the link: add it here.

enable_language(ASM)

add_library(mq_lazy_resolve STATIC ${CMAKE_SOURCE_DIR}/lazy/resolve.c)
target_include_directories(mq_lazy_resolve PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(mq_lazy_resolve PRIVATE ${MQ_WARNINGS})
set_target_properties(mq_lazy_resolve PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(mq_lazy_resolve PUBLIC ${CMAKE_DL_LIBS} Threads::Threads)

# x86-64 only: elsewhere the libraries are linked as usual (see mq_lazy_supported).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(mq_lazy_supported ON)
else()
  set(mq_lazy_supported OFF)
endif()

function(mq_lazy_soname file out)
  execute_process(COMMAND ${CMAKE_READELF} -d ${file} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[([^]]+)\\]")
    message(FATAL_ERROR "cannot read the soname of ${file}")
  endif()
  set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(mq_lazy_library target)
  cmake_parse_arguments(ARG "" "SONAME;LIBRARY" "SYMBOLS" ${ARGN})
  if(ARG_LIBRARY)
    mq_lazy_soname(${ARG_LIBRARY} ARG_SONAME)
  endif()
  if(NOT ARG_SONAME OR NOT ARG_SYMBOLS)
    message(FATAL_ERROR "mq_lazy_library(${target}): SONAME or LIBRARY, and SYMBOLS, are needed")
  endif()
  string(MAKE_C_IDENTIFIER ${target} id)
  set(slots ${id}_slots)
  set(library ${id}_library)
  set(enter ${id}_enter)

  # Each stub jumps through its slot; an empty slot sends it to the shared entry
  # with the slot's address in r11. The entry keeps every register a call may
  # pass arguments in (rax holds the vector count of a variadic call), has the
  # library opened, and jumps through the now filled slot with the caller's
  # registers and stack as they were.
  set(asm "# Made by cmake/lazy_libraries.cmake for ${ARG_SONAME}.\n")
  string(APPEND asm "  .section .note.GNU-stack,\"\",@progbits\n  .text\n")
  set(names "")
  set(index 0)
  foreach(symbol IN LISTS ARG_SYMBOLS)
    math(EXPR offset "${index} * 8")
    string(APPEND asm
      "  .p2align 4\n  .globl ${symbol}\n  .hidden ${symbol}\n  .type ${symbol}, @function\n"
      "${symbol}:\n  endbr64\n  movq ${slots}+${offset}(%rip), %r11\n  testq %r11, %r11\n"
      "  jz 1f\n  jmp *%r11\n1:\n  leaq ${slots}+${offset}(%rip), %r11\n  jmp ${enter}\n"
      "  .size ${symbol}, .-${symbol}\n")
    string(APPEND names "  \"${symbol}\",\n")
    math(EXPR index "${index} + 1")
  endforeach()
  math(EXPR bytes "${index} * 8")
  string(APPEND asm
    "  .p2align 4\n  .type ${enter}, @function\n${enter}:\n"
    "  pushq %r11\n  pushq %rax\n  pushq %rdi\n  pushq %rsi\n  pushq %rdx\n  pushq %rcx\n"
    "  pushq %r8\n  pushq %r9\n  subq $136, %rsp\n"
    "  movdqu %xmm0, 0(%rsp)\n  movdqu %xmm1, 16(%rsp)\n  movdqu %xmm2, 32(%rsp)\n"
    "  movdqu %xmm3, 48(%rsp)\n  movdqu %xmm4, 64(%rsp)\n  movdqu %xmm5, 80(%rsp)\n"
    "  movdqu %xmm6, 96(%rsp)\n  movdqu %xmm7, 112(%rsp)\n"
    "  leaq ${library}(%rip), %rdi\n  call mq_lazy_resolve\n"
    "  movdqu 0(%rsp), %xmm0\n  movdqu 16(%rsp), %xmm1\n  movdqu 32(%rsp), %xmm2\n"
    "  movdqu 48(%rsp), %xmm3\n  movdqu 64(%rsp), %xmm4\n  movdqu 80(%rsp), %xmm5\n"
    "  movdqu 96(%rsp), %xmm6\n  movdqu 112(%rsp), %xmm7\n"
    "  addq $136, %rsp\n  popq %r9\n  popq %r8\n  popq %rcx\n  popq %rdx\n  popq %rsi\n"
    "  popq %rdi\n  popq %rax\n  popq %r11\n  jmp *(%r11)\n  .size ${enter}, .-${enter}\n"
    "  .bss\n  .p2align 3\n  .globl ${slots}\n  .hidden ${slots}\n  .type ${slots}, @object\n"
    "${slots}:\n  .zero ${bytes}\n  .size ${slots}, ${bytes}\n")

  set(c "/* Made by cmake/lazy_libraries.cmake for ${ARG_SONAME}. */\n#include \"lazy/resolve.h\"\n\n")
  string(APPEND c "extern void* ${slots}[] __attribute__((visibility(\"hidden\")));\n")
  string(APPEND c "static const char* const names[] = {\n${names}};\n")
  string(APPEND c "__attribute__((visibility(\"hidden\"))) struct mq_lazy_library ${library} = {\n"
    "  \"${ARG_SONAME}\", names, ${index}, ${slots}, PTHREAD_MUTEX_INITIALIZER, 0};\n")

  set(dir ${CMAKE_BINARY_DIR}/lazy)
  file(GENERATE OUTPUT ${dir}/${id}_stubs.S CONTENT "${asm}")
  file(GENERATE OUTPUT ${dir}/${id}_library.c CONTENT "${c}")
  add_library(${target} STATIC ${dir}/${id}_stubs.S ${dir}/${id}_library.c)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(${target} PUBLIC mq_lazy_resolve)
endfunction()
