// empty_program: does nothing, built like the converter; the floor for the
// start-up time and the memory of any program of this build.
int main()
{
    return 0;
}
