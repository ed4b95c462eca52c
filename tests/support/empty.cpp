// Keeps test_support a valid library while tests/support holds only headers.
