# Files compiled on their own in the batched (unity) build. Each keeps a name at file scope (in an
# anonymous namespace or static) that another file of its target also uses: a clash of a constant
# or type stops the compile, but a function of another signature compiles, and in one batch its
# calls may silently take the other file's overload. Others meet a false warning of g++ at -O3 once
# in a batch, or hold functions that a test defines again in their place (the linker leaves such an
# archive member out only while it is a file of its own). A new file that clashes takes a name of
# its own or joins this list.
set(ORVA_UNITY_ALONE
    api_test_app/src/OutputSlots.cpp
    api_test_app/src/PropertySlots.cpp
    channel/src/acquisition/AcquisitionWorker.cpp
    channel/src/acquisition/MicroScan.cpp
    channel/src/exposure/BackgroundCorrectorHW.cpp
    channel/tests/channel/illumination_window_test.cpp
    channel/tests/channel/mode_switch_lut_test.cpp
    channel/tests/channel/roll_capture_test.cpp
    channel/tests/channel/test_image_test.cpp
    channel/tests/exposure/calibration_test.cpp
    channel/tests/exposure/contrast_test.cpp
    device/src/firmware/FirmwareFiles.cpp
    device/tests/device/privileged_writers_test.cpp
    device_io/src/monitor/UnifiedDeviceMonitorConnector.cpp
    device_io/tests/capture/shared_stream_test.cpp
    device_io/tests/capture/thread_faults_test.cpp
    device_io/tests/capture/us_capture_test.cpp
    foundation/tests/trace/function_trace_test.cpp
    image/src/codecs/ImgCodec_PNG.cpp
    image/src/codecs/ImgCodec_TIF.cpp
    image/src/core/Img16Bit.cpp
    image/src/core/Img24Bit.cpp
    image/src/core/Img8Bit.cpp
    image/src/core/Img8Bit_copy.cpp
    image/src/filters/PixelSlopeOffsetCorr_Params.cpp
    image/src/geometry/TrapezCorr.cpp
    image/src/geometry/TrapezCorr_SSE.cpp
    image/tests/codecs/png_test.cpp
    image/tests/codecs/tif_test.cpp
    image/tests/geometry/geo_corr_test.cpp
    image/tests/geometry/geo_grid_test.cpp
    models/src/channels/ChannelMoskelIdV2.cpp
    models/src/params/GeoTables_SingleFinger.cpp
    models/tests/models3/self_built_test.cpp
    pad_tool/mfc/src/version_file.cpp
    platform/src/mailslot/mailslot_server.cpp
    processing/src/correction/GeoCorrTable.cpp
    processing/src/correction/GeoCorrTable_Q4.cpp
    processing/src/correction/GeoCorrTrapez.cpp
    processing/src/correction/MTFFilter.cpp
    processing/src/rolling/ImgProcStep_FingerprintRolling_SW.cpp
    processing/tests/rolling/roll_method_test.cpp
    processing/tests/rolling/rolling_step_test.cpp
    scanner/src/config/ConfigTable.cpp
    sim/src/channel/optics_commands.cpp
    sim/src/device/flash_commands.cpp
    sim/src/faults/update_faults.cpp
    sim/src/models/ka.cpp
    tests/e2e/firmware_updater/arrival_test.cpp
    tests/e2e/firmware_updater/interrupted_test.cpp
    tests/e2e/layout/plavex_limits_e2e_test.cpp
    tests/e2e/transport/device_list_test.cpp
    tests/e2e/transport/shared_scanner_e2e_test.cpp
    tests/e2e/transport/trace_secret_test.cpp)
