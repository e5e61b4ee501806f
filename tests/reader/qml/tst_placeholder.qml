import QtQuick
import QtTest
TestCase { name: "Placeholder"; function test_nothing() {} }
