# Runs the tools on the sample images in SAMPLES_DIR and says what each run
# produced. Invoked by the "samples" build target, with BUILD_DIR the build
# folder.

# The outputs of an earlier run go first, and those that sectlist's commands
# name, so that every run prints the same: sectlist says when a command
# would replace a file.
foreach(output plain.p31 plain-nofill.p31 boot.bin tracks.bin
               sample.bin sample-side0.bin sample.p31 sample-back.bin
               packed.d88)
  file(REMOVE ${SAMPLES_DIR}/${output})
endforeach()

function(run_tool)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SAMPLES_DIR}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed with status ${status}: ${ARGN}")
  endif()
endfunction()

function(report command input output)
  file(SIZE ${SAMPLES_DIR}/${input} in_size)
  file(SIZE ${SAMPLES_DIR}/${output} out_size)
  message(STATUS "${command}\n     ${input} (${in_size} bytes) -> ${output} (${out_size} bytes)")
endfunction()

run_tool(${SLOTPAD} plain -0)
report("slotpad plain -0" plain.bin plain.p31)
file(RENAME ${SAMPLES_DIR}/plain.p31 ${SAMPLES_DIR}/plain-nofill.p31)

run_tool(${SLOTPAD} plain -16 -1d)
report("slotpad plain -16 -1d" plain.bin plain.p31)

# Shows what a tool prints, indented like the reports.
function(show_tool command)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${SAMPLES_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed with status ${status}: ${ARGN}")
  endif()
  string(STRIP "${printed}" printed)
  string(REPLACE "\n" "\n     " printed "${printed}")
  string(REPLACE "     \n" "\n" printed "${printed}")
  message(STATUS "${command}\n     ${printed}")
endfunction()

show_tool("sectlist sample.d88" ${SECTLIST} sample.d88)

run_tool(${SECTCUT} sample.d88 boot.bin 0 1 0 1)
report("sectcut sample.d88 boot.bin 0 1 0 1" sample.d88 boot.bin)

run_tool(${SECTCUT} sample.d88 tracks.bin 1 1 3 16)
report("sectcut sample.d88 tracks.bin 1 1 3 16" sample.d88 tracks.bin)

# The whole disk as a plain image, both sides in R order, then its slot
# image.
run_tool(${SECTFLAT} sample.d88 sample.bin)
report("sectflat sample.d88 sample.bin" sample.d88 sample.bin)

run_tool(${SLOTPAD} sample -0)
report("slotpad sample -0" sample.bin sample.p31)

# And back from the slot image: its sectors alone, the plain image again.
run_tool(${SLOTFLAT} sample.p31 sample-back.bin)
report("slotflat sample.p31 sample-back.bin" sample.p31 sample-back.bin)

# The way back: the plain image packed as a D88 disk of 2 cylinders, one
# side, 16 sectors of 256 bytes, and listed.
run_tool(${SECTPACK} -g 2x1x16x256 plain.bin packed.d88)
report("sectpack -g 2x1x16x256 plain.bin packed.d88" plain.bin packed.d88)

show_tool("sectlist packed.d88" ${SECTLIST} packed.d88)

file(RELATIVE_PATH outputs ${BUILD_DIR} ${SAMPLES_DIR})
message(STATUS "Outputs are in ${outputs}/ in the build folder")
