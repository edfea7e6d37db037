# The network engineer's game tests: codec, links, bot. Included from this
# folder's CMakeLists.txt.
vn_test(codec_tests SOURCES codec_tests.cpp DEPS vn_game)
vn_test(link_tests SOURCES link_tests.cpp link_message_tests.cpp DEPS vn_game LABELS network)
vn_test(bot_tests SOURCES bot_tests.cpp DEPS vn_game)
vn_test(bot_voyage_tests SOURCES bot_voyage_tests.cpp DEPS vn_game LABELS network TIMEOUT 600)
# One fuzz target per record reader.
set(vn_codec_readers event control command sing_results wreck_spec lobby snapshot)
list(LENGTH vn_codec_readers vn_reader_count)
math(EXPR vn_reader_last "${vn_reader_count} - 1")
foreach(i RANGE ${vn_reader_last})
    list(GET vn_codec_readers ${i} reader)
    vn_fuzz(codec_fuzz_${reader} SOURCES codec_fuzz.cpp DEPS vn_game)
    target_compile_definitions(codec_fuzz_${reader} PRIVATE VN_FUZZ_READER=${i})
endforeach()
vn_fuzz(link_fuzz SOURCES link_fuzz.cpp DEPS vn_game)
# A hostile peer, fuzz-style on real sockets: 8 s, or 60 s in a sanitizer build.
vn_test(hostile_peer_tests SOURCES hostile_peer_tests.cpp DEPS vn_game LABELS long TIMEOUT 300)
