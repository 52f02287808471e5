/* The floor of any process: a static C program that only returns 0. */
int main(void) { return 0; }
