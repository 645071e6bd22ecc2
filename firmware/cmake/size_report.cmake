# Prints arm-none-eabi-size for the image, then flash and RAM use:
# flash = text + data (the initial values of .data are stored in flash),
# RAM = data + bss (bss includes the stack).
execute_process(COMMAND ${SIZE} ${ELF} OUTPUT_VARIABLE report COMMAND_ERROR_IS_FATAL ANY)
message("${report}")
string(REGEX MATCH "\n *([0-9]+)[ \t]+([0-9]+)[ \t]+([0-9]+)" row "${report}")
math(EXPR flash "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
math(EXPR ram "${CMAKE_MATCH_2} + ${CMAKE_MATCH_3}")
message("Flash used: ${flash} of 1048576 bytes; RAM used: ${ram} of 262144 bytes")
