/* The windowed program's file, carried inside the Linux fernwalk command (CMakeLists.txt names
   the file; windowed_launch_posix.cpp runs it). */
    .section .rodata.fernwalk_windowed_program, "a", @progbits
    .balign 64
    .global fernwalk_windowed_program_begin
fernwalk_windowed_program_begin:
    .incbin FERNWALK_WINDOWED_PROGRAM_FILE
    .global fernwalk_windowed_program_end
fernwalk_windowed_program_end:
    .section .note.GNU-stack, "", @progbits
