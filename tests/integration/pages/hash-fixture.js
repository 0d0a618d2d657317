function fixture() {
  return 1;
}
