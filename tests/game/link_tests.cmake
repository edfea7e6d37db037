# The network engineer's game tests: codec, links, bot. Included from this
# folder's CMakeLists.txt.
vn_test(codec_tests SOURCES codec_tests.cpp DEPS vn_game)
vn_test(link_tests SOURCES link_tests.cpp link_message_tests.cpp DEPS vn_game LABELS network)
