# Runs the tools on the sample images in SAMPLES_DIR and says what each run
# produced. Invoked by the "samples" build target.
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

run_tool(${SLOTPAD} sample -0)
report("slotpad sample -0" sample.bin sample.p31)
file(RENAME ${SAMPLES_DIR}/sample.p31 ${SAMPLES_DIR}/sample-nofill.p31)

run_tool(${SLOTPAD} sample -16 -1d)
report("slotpad sample -16 -1d" sample.bin sample.p31)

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
run_tool(${SECTFLAT} sample.d88 sample-flat.bin)
report("sectflat sample.d88 sample-flat.bin" sample.d88 sample-flat.bin)

run_tool(${SLOTPAD} sample-flat -0)
report("slotpad sample-flat -0" sample-flat.bin sample-flat.p31)

message(STATUS "Outputs are in ${SAMPLES_DIR}")
